#include "subdivision/subdivide.h"
