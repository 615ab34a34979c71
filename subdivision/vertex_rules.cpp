#include "subdivision/vertex_rules.h"
