// sqrt2-subdivide: the viewer's refinement step without a window.
//
//   sqrt2-subdivide [-n STEPS] [--alpha A] [--lenient [--keep-colours]] [--exact] [--all-levels]
//                   [--verbose] [--viewer-order] [-j JOBS] INPUT.off OUTPUT.off
//   sqrt2-subdivide --check [--lenient] INPUT.off
//
// Reads INPUT.off with the viewer's reader (with --lenient: the lenient
// reader, off/off_lenient_reader.h), applies STEPS sqrt(2) steps with the
// weights alpha and beta = 0.5 - alpha (as the viewer derives them) and
// writes OUTPUT.off with the viewer's writer, its faces wound as the input's
// (subdivision/face_winding.h); with --viewer-order the output is byte for
// byte the file the viewer's 'f' key writes after the same number of steps.
// "-" as INPUT.off reads standard input, as OUTPUT.off writes standard output.
// OUTPUT.off is followed through its links (off/off_writer.h,
// write_off_output); a signal that ends the run during a save removes its
// temporary file first (handle_ending_signals); a stream as INPUT.off is read as far as its header
// first, then up to what the run can hold (stream_cap_bytes).
// With --all-levels every level 1 .. STEPS is written, each beside OUTPUT.off
// with its number before the extension (out.off: out.1.off, out.2.off, ...).
//
// With --check it writes the check of the mesh read (check/mesh_check.h) on
// standard output instead.
//
// Exit status: 0 done (with --check: no finding); 1 the input could not be
// read, the steps asked for could not be held, or the output could not be
// written; 2 wrong usage; 3 with --check: the check found something.
// Errors are one line on stderr. Progress is shown on stderr only when it is
// a terminal.

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/block_store.h"
#include "check/mesh_check.h"
#include "off/crease_file.h"
#include "off/off_diagnosis.h"
#include "off/off_lenient_reader.h"
#include "off/off_writer.h"
#include "files/replace_file.h"
#include "files/temporary_file.h"
#include "parallel/parallel.h"
#include "pipeline/check.h"
#include "pipeline/read.h"
#include "pipeline/steps.h"
#include "subdivision/sharp_features.h"
#include "subdivision/step_memory.h"

namespace {

const char* const usage_line =
    "usage: sqrt2-subdivide [-n STEPS] [--alpha A] [--lenient [--keep-colours]] [--exact] [--all-levels]\n"
    "                       [--verbose] [--viewer-order] [-j JOBS] [--boundary MODE] [--corners WHICH]\n"
    "                       [--creases FILE] [--crease-angle DEG] [--creases-out FILE] INPUT.off OUTPUT.off\n"
    "       sqrt2-subdivide --check [--lenient] [--creases FILE] INPUT.off\n";

const char* const usage_details =
    "\n"
    "Refines the mesh of INPUT.off by STEPS sqrt(2) subdivision steps and writes\n"
    "the result to OUTPUT.off as the viewer's 'f' key saves it, but with every\n"
    "face wound the way the input's faces are: the step turns each face over, so\n"
    "after an odd number of steps every face's corners c0 c1 c2 c3 are written as\n"
    "c0 c3 c2 c1 (positions and numbering stay the step's). --viewer-order writes\n"
    "exactly the viewer's file.\n"
    "'-' as INPUT.off reads standard input, as OUTPUT.off writes standard output.\n"
    "A name of the tool's own descriptors (/dev/stdout, /dev/fd/N) is written there\n"
    "as '-' is. OUTPUT.off is followed through its links: a regular file where they\n"
    "end is replaced once the new one is complete (a signal that ends the run\n"
    "removes the temporary file first); a FIFO, a pipe, a device or a terminal is\n"
    "written straight; a folder is refused. A FIFO or pipe as INPUT.off is read\n"
    "as standard input is, as a stream: refused from its first lines when they\n"
    "hold no OFF header, and refused when it is longer than the text whose mesh\n"
    "this run could hold after the steps asked for.\n"
    "\n"
    "  -n STEPS    number of steps, 0 or more (default 1); 0 writes the mesh as\n"
    "              read; a number whose result would not fit int indices, this\n"
    "              machine's memory or the process's limit on its address\n"
    "              space is refused before any step\n"
    "  --alpha A   weight of the direct neighbours: 0.5, 0.4, 0.3, 0.2 or 0.1\n"
    "              (default 0.5), in any decimal spelling of these values\n"
    "              (0.30, .3, 3e-1); the other weight is beta = 0.5 - alpha\n"
    "  --lenient   read the OFF that other programs write, not only the viewer's\n"
    "              dialect: blank lines and # comments anywhere; the headers\n"
    "              COFF, NOFF, STOFF, STCNOFF and the like (the colours, normals\n"
    "              and texture coordinates they add are ignored); counts on the\n"
    "              header line or no header; binary OFF (\"OFF BINARY\", also\n"
    "              with N and ST, either byte order, faces with or without\n"
    "              colour counts); one object in geomview's braces ({ = OFF ... },\n"
    "              appearance blocks skipped, also one before the object without\n"
    "              braces; INST geom { OFF ... } without a transform).\n"
    "              4OFF and nOFF are refused.\n"
    "              The output is in the viewer's dialect, so\n"
    "                sqrt2-subdivide -n 0 --lenient IN.off OUT.off\n"
    "              converts a file for the viewer.\n"
    "  -j JOBS     threads for the reading, the step and the writing, 1 to 1024\n"
    "              (also --jobs); default: the cores this process may run on.\n"
    "              When the system starts fewer (a limit on processes or on\n"
    "              memory), the run goes on with those. The output is the same\n"
    "              bytes for every number of threads\n"
    "  --keep-colours  with --lenient: refine a COFF file's vertex colours (3 or 4\n"
    "              values, integers 0-255 or floats 0-1) with the rules and\n"
    "              weights of the positions and write COFF, the colours in the\n"
    "              file's form (integers rounded to nearest, held to 0-255);\n"
    "              positions and faces are those of the run without it. Face\n"
    "              colours are not kept (said on stderr); a file without vertex\n"
    "              colours is written without them, which stderr says (status 0)\n"
    "  --exact     write each coordinate with the fewest digits that read back\n"
    "              to the very same float, not the viewer's six digits, so that\n"
    "              steps made in several runs give the bytes of one run\n"
    "  --all-levels  write every level 1 .. STEPS, reading INPUT.off once: level k\n"
    "              beside OUTPUT.off with k before its extension (out.off gives\n"
    "              out.1.off, out.2.off, ...; a name without one gets .k added),\n"
    "              each the file that -n k writes. A line per level on stderr\n"
    "              (a terminal, or --verbose): vertices, faces, open edges, time\n"
    "  --verbose   show progress on stderr also when it is no terminal\n"
    "  --viewer-order  write each face's corners in the step's own order, the\n"
    "              viewer's: byte for byte the file its 'f' key saves, every face\n"
    "              wound against the input's after an odd number of steps\n"
    "  --boundary MODE  legacy (default): the viewer's step; smooth: the boundary\n"
    "              refined as a cubic B-spline curve, a vertex of two open edges\n"
    "              moved to (6v + a + b) / 8; fixed: every vertex of an open edge\n"
    "              stays, so the boundary stays the input's polygon\n"
    "  --corners WHICH  vertices pinned, decided on the input and kept at every\n"
    "              step: none; valence2 (the default with smooth), every boundary\n"
    "              vertex of one face; angle=DEG, also a boundary vertex whose\n"
    "              open edges meet at less than DEG degrees. A vertex of more\n"
    "              than two open or sharp edges, or not on a disc or half-disc\n"
    "              of faces, is pinned whatever the option\n"
    "  --creases FILE  sharp edges and corners, one a line ('#' comments): 'i j'\n"
    "              an infinitely sharp edge of 0-based vertices i and j, 'i j s'\n"
    "              one sharp for s steps (s a number 0 or more, or inf),\n"
    "              'corner v' a pinned vertex. A sharp edge's quad is split in two\n"
    "              at its middle; a vertex of two sharp edges moves to\n"
    "              (6v + a + b) / 8, of three or more stays. A line that is no\n"
    "              item, a pair that is no edge or a vertex outside the mesh is\n"
    "              refused (status 1), nothing written\n"
    "  --crease-angle DEG  also make sharp every interior edge of the input whose\n"
    "              two faces' normals differ by more than DEG degrees\n"
    "  --creases-out FILE  write the result's sharp edges and corners in the form\n"
    "              --creases reads (with --all-levels, one file per level, named\n"
    "              as the levels are), so that a later run goes on with them\n"
    "  --check     write no mesh: read INPUT.off (also with --lenient) and write\n"
    "              a check of it on standard output: counts, parts, the Euler\n"
    "              characteristic, and the places where the step's result is no\n"
    "              closed, consistently wound surface (open edges, edges of more\n"
    "              than two faces, pinched vertices, repeated corners, faces\n"
    "              listed twice, faces of zero area, unused vertices, coordinates\n"
    "              not finite, faces wound against a neighbour), with faces and\n"
    "              vertices by number and file line; with --creases, also the\n"
    "              items of FILE that do not fit the mesh, by FILE's line\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Options come before, between or after the files. A value follows its\n"
    "option apart or joined (-n 3, -n3, --alpha 0.3, --alpha=0.3); a long option\n"
    "may be shortened as long as it stays unambiguous (--all for --all-levels);\n"
    "'--' ends the options.\n"
    "\n"
    "Environment: SQRT2_SUBDIVIDE_TIMES=1 prints the time of each phase (read,\n"
    "each step, write) on stderr.\n"
    "\n"
    "Exit status: 0 done (a mesh without faces is written and said on stderr);\n"
    "1 input not read, steps refused or output not written; 2 wrong usage;\n"
    "with --check: 0 no finding, 3 findings, 1 input not read, 2 wrong usage.\n";

// The viewer's five weight presets, alpha = 0.5, 0.4, 0.3, 0.2, 0.1: the
// preset of k tenths is weights[5 - k].
const float weights[] = {0.5f, 0.4f, 0.3f, 0.2f, 0.1f};

// More threads than this are refused, as the library refuses them.
constexpr long long most_jobs = parallel::most_threads;

struct Options {
  long long steps = 1;
  float alpha = 0.5f;
  bool help = false;
  bool version = false;
  bool lenient = false;
  bool check = false;
  bool exact = false;
  bool keep_colours = false;
  bool all_levels = false;
  bool verbose = false;
  bool viewer_order = false;  // faces in the step's order, not turned back to the input's winding
  FeatureOptions features;    // --boundary, --corners, --crease-angle
  bool corners_given = false;
  std::string creases;        // --creases FILE, "" for none
  std::string creases_out;    // --creases-out FILE, "" for none
  // an option that only writing a mesh reads (-n, --alpha, --exact, --keep-colours, --all-levels, --viewer-order,
  // the sharp features)
  bool mesh_options = false;
  int jobs = 0;  // 0: the cores this process may run on
  std::string input;
  std::string output;
};

// Whether `text` is one or more decimal digits and nothing else.
bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A decimal integer, digits only (any number of leading zeros), at most
// `limit`; false for anything else, and for more.
bool parse_count(std::string_view text, long long limit, long long& count) {
  if (text.empty()) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (value > (limit - (c - '0')) / 10) return false;
    value = value * 10 + (c - '0');
  }
  count = value;
  return true;
}

// A decimal number (an optional +, digits with at most one point, at least
// one digit, an optional exponent: "0.3", ".30", "+3e-1", "30E-2") whose
// value is exactly k tenths, k = 1 .. 5; false for anything else, such as
// "0.25", "0.30000001", "-0.3", " 0.3", "0x1p-1" or "nan".
bool parse_tenths(std::string_view text, int& tenths) {
  std::size_t at = 0;
  if (at < text.size() && text[at] == '+') ++at;
  std::string digits;  // the significant digits: value = digits * 10^power
  long long power = 0;
  bool point = false, any_digit = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      any_digit = true;
      if (!digits.empty() || c != '0') digits += c;
      if (point) --power;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    // an argument has far fewer than 2^40 digits: a larger exponent leaves no tenths
    long long exponent = 0;
    if (!parse_count(text.substr(at), 1LL << 40, exponent)) return false;
    power += negative ? -exponent : exponent;
    at = text.size();
  }
  if (at != text.size()) return false;
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++power;
  }
  if (digits.size() != 1 || digits[0] > '5' || power != -1) return false;
  tenths = digits[0] - '0';
  return true;
}

// An angle in degrees: a decimal number (digits with at most one point, an
// optional exponent) from 0 to 180.
bool parse_degrees(std::string_view text, float& degrees) {
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || errno != 0 || !(value >= 0.0f && value <= 180.0f)) return false;
  degrees = value;
  return true;
}

// The long options; each short one is its letter.
enum LongOption { alpha_option = 256, lenient_option, exact_option, keep_colours_option, all_levels_option,
                  verbose_option, check_option, version_option, viewer_order_option, boundary_option,
                  corners_option, creases_option, crease_angle_option, creases_out_option };
const option long_options[] = {
    {"alpha", required_argument, nullptr, alpha_option},
    {"lenient", no_argument, nullptr, lenient_option},
    {"exact", no_argument, nullptr, exact_option},
    {"keep-colours", no_argument, nullptr, keep_colours_option},
    {"all-levels", no_argument, nullptr, all_levels_option},
    {"verbose", no_argument, nullptr, verbose_option},
    {"viewer-order", no_argument, nullptr, viewer_order_option},
    {"boundary", required_argument, nullptr, boundary_option},
    {"corners", required_argument, nullptr, corners_option},
    {"creases", required_argument, nullptr, creases_option},
    {"crease-angle", required_argument, nullptr, crease_angle_option},
    {"creases-out", required_argument, nullptr, creases_out_option},
    {"check", no_argument, nullptr, check_option},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {nullptr, 0, nullptr, 0},
};

// "ambiguous option '--a' (--alpha, --all-levels)" when `argument` ("--NAME"
// or "--NAME=VALUE") begins more than one long option and names none
// exactly, else "unknown option 'ARGUMENT'".
std::string unknown_option(std::string_view argument) {
  const std::string_view name = argument.substr(2, argument.find('=') - 2);
  std::string candidates;
  for (const option* o = long_options; o->name; ++o) {
    if (name == o->name) return "unknown option '" + std::string(argument) + "'";
    if (std::string_view(o->name).substr(0, name.size()) == name)
      candidates += std::string(candidates.empty() ? "" : ", ") + "--" + o->name;
  }
  if (candidates.find(',') != std::string::npos)
    return "ambiguous option '" + std::string(argument) + "' (" + candidates + ")";
  return "unknown option '" + std::string(argument) + "'";
}

// Fills `options` from the command line as getopt_long reads it: short
// options alone or together, their values attached (-n3, -j4) or apart, long
// options and unambiguous beginnings of them, their values after '=' or
// apart; options and files in any order; "--" ends the options and "-" is a
// file. On a usage error returns false and sets `problem` to a short
// description.
bool parse_arguments(int argc, char** argv, Options& options, std::string& problem) {
  std::vector<std::string> files;
  opterr = 0;  // the messages are ours
  optind = 1;
  // '-': files come back in their place as 1, whatever POSIXLY_CORRECT
  // says; ':': a value missing comes back as ':'
  const char* const short_options = "-:hn:j:";
  for (;;) {
    const int element = optind;  // the argument the next option is in
    const int c = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (c == -1) break;
    const std::string_view argument = element < argc ? argv[element] : "";
    const bool spelled_long = argument.rfind("--", 0) == 0;
    switch (c) {
      case 1:
        files.emplace_back(optarg);
        break;
      case 'h':
        options.help = true;
        return true;
      case version_option:
        options.version = true;
        return true;
      case 'n':
        options.mesh_options = true;
        if (!parse_count(optarg, LLONG_MAX, options.steps)) {
          problem = all_digits(optarg)
                        ? std::string("-n takes at most ") + std::to_string(LLONG_MAX) + " steps, not '" + optarg + "'"
                        : std::string("-n takes a whole number of steps, 0 or more, not '") + optarg + "'";
          return false;
        }
        break;
      case alpha_option: {
        options.mesh_options = true;
        int tenths = 0;
        if (!parse_tenths(optarg, tenths)) {
          problem = std::string("--alpha must be one of 0.5, 0.4, 0.3, 0.2, 0.1, not '") + optarg + "'";
          return false;
        }
        options.alpha = weights[5 - tenths];
        break;
      }
      case lenient_option:
        options.lenient = true;
        break;
      case exact_option:
        options.exact = true;
        options.mesh_options = true;
        break;
      case keep_colours_option:
        options.keep_colours = true;
        options.mesh_options = true;
        break;
      case all_levels_option:
        options.all_levels = true;
        options.mesh_options = true;
        break;
      case verbose_option:
        options.verbose = true;
        break;
      case viewer_order_option:
        options.viewer_order = true;
        options.mesh_options = true;
        break;
      case check_option:
        options.check = true;
        break;
      case boundary_option: {
        options.mesh_options = true;
        const std::string_view mode = optarg;
        if (mode == "legacy")
          options.features.boundary = BoundaryMode::legacy;
        else if (mode == "smooth")
          options.features.boundary = BoundaryMode::smooth;
        else if (mode == "fixed")
          options.features.boundary = BoundaryMode::fixed;
        else {
          problem = std::string("--boundary must be legacy, smooth or fixed, not '") + optarg + "'";
          return false;
        }
        break;
      }
      case corners_option: {
        options.mesh_options = true;
        options.corners_given = true;
        const std::string_view which = optarg;
        if (which == "none") {
          options.features.corners = {CornerChoice::none, 0.0f};
        } else if (which == "valence2") {
          options.features.corners = {CornerChoice::valence2, 0.0f};
        } else if (which.rfind("angle=", 0) == 0 && parse_degrees(which.substr(6), options.features.corners.degrees)) {
          options.features.corners.kind = CornerChoice::angle;
        } else {
          problem = std::string("--corners must be none, valence2 or angle=DEG (0 to 180), not '") + optarg + "'";
          return false;
        }
        break;
      }
      case creases_option:
        options.creases = optarg;
        break;
      case crease_angle_option:
        options.mesh_options = true;
        if (!parse_degrees(optarg, options.features.crease_degrees)) {
          problem = std::string("--crease-angle takes degrees from 0 to 180, not '") + optarg + "'";
          return false;
        }
        break;
      case creases_out_option:
        options.mesh_options = true;
        options.creases_out = optarg;
        break;
      case 'j': {
        const char* const name = spelled_long ? "--jobs" : "-j";
        long long jobs = 0;
        const bool digits = all_digits(optarg);
        if (digits && !parse_count(optarg, most_jobs, jobs)) {
          problem =
              std::string(name) + " takes at most " + std::to_string(most_jobs) + " threads, not '" + optarg + "'";
          return false;
        }
        if (!digits || jobs < 1) {
          problem = std::string(name) + " takes a whole number of threads, 1 or more, not '" + optarg + "'";
          return false;
        }
        options.jobs = static_cast<int>(jobs);
        break;
      }
      case ':':
        if (optopt == 'n')
          problem = "-n needs a number of steps";
        else if (optopt == 'j')
          problem = std::string(spelled_long ? "--jobs" : "-j") + " needs a number of threads";
        else if (optopt == boundary_option)
          problem = "--boundary needs a mode";
        else if (optopt == corners_option)
          problem = "--corners needs a value";
        else if (optopt == creases_option)
          problem = "--creases needs a file";
        else if (optopt == crease_angle_option)
          problem = "--crease-angle needs a number of degrees";
        else if (optopt == creases_out_option)
          problem = "--creases-out needs a file";
        else
          problem = "--alpha needs a value";
        return false;
      default:  // '?'
        problem = spelled_long ? unknown_option(argument)
                               : "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
        return false;
    }
  }
  for (int i = optind; i < argc; ++i) files.emplace_back(argv[i]);  // after "--"
  if (options.check) {
    if (options.mesh_options) {
      problem =
          "--check writes no mesh: it takes no -n, --alpha, --exact, --all-levels, --keep-colours, --viewer-order, "
          "--boundary, --corners, --crease-angle or --creases-out";
      return false;
    }
    if (files.size() != 1) {
      problem = files.empty() ? "--check needs an input file" : "--check takes one file";
      return false;
    }
    options.input = files[0];
    return true;
  }
  if (files.size() != 2) {
    problem = files.size() < 2 ? "needs an input and an output file" : "takes exactly two files";
    return false;
  }
  options.input = files[0];
  options.output = files[1];
  if (options.keep_colours && !options.lenient) {
    problem = "--keep-colours reads colours with --lenient only";
    return false;
  }
  if (options.all_levels && options.output == "-") {
    problem = "--all-levels writes files beside OUTPUT.off, not standard output";
    return false;
  }
  if (options.all_levels && options.steps == 0) {
    problem = "--all-levels needs -n 1 or more";
    return false;
  }
  if (options.features.boundary == BoundaryMode::smooth && !options.corners_given)
    options.features.corners.kind = CornerChoice::valence2;
  if (options.creases_out == "-") {
    problem = "--creases-out writes a file, not standard output";
    return false;
  }
  return true;
}

// The file of level `level` of --all-levels: `output` with ".level" before
// its extension, or after its name when that has none ("out.off" gives
// "out.2.off", "out" and ".off" give "out.2" and ".off.2").
std::string level_file(const std::string& output, long long level) {
  const std::size_t name = output.rfind('/') == std::string::npos ? 0 : output.rfind('/') + 1;
  const std::size_t dot = output.rfind('.');
  const std::string number = "." + std::to_string(level);
  if (dot == std::string::npos || dot <= name) return output + number;
  return output.substr(0, dot) + number + output.substr(dot);
}

// A file name as messages show it; "-" is `stream`.
std::string shown_name(const std::string& file, const char* stream) { return file == "-" ? stream : file; }

// Writes all of `text` to standard output; false, with errno set, when that fails.
bool write_standard_output(const std::string& text) { return files::write_all(STDOUT_FILENO, text.data(), text.size()); }

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The progress lines and phase times of a run.
struct Progress {
  bool show = false;        // progress on stderr: a terminal, or --verbose
  bool show_times = false;  // SQRT2_SUBDIVIDE_TIMES set, not empty nor "0": the phase times at the end
  Clock::time_point start;
  Clock::time_point phase_start;
  std::string times;  // "read 0.012 s, step 1 0.034 s, ..."
};

// The progress of a run that starts now.
Progress start_progress(const Options& options) {
  Progress progress;
  progress.show = options.verbose || ::isatty(STDERR_FILENO) == 1;
  const char* times_variable = std::getenv("SQRT2_SUBDIVIDE_TIMES");
  progress.show_times = times_variable && std::strcmp(times_variable, "") != 0 &&
                        std::strcmp(times_variable, "0") != 0;
  progress.start = Clock::now();
  progress.phase_start = progress.start;
  return progress;
}

// Ends the phase `name`, whose time is shown at the end; the next one starts now.
void end_phase(Progress& progress, const std::string& name) {
  if (!progress.show_times) return;
  char text[64];
  std::snprintf(text, sizeof text, "%s%s %.3f s", progress.times.empty() ? "" : ", ", name.c_str(),
                seconds_since(progress.phase_start));
  progress.times += text;
  progress.phase_start = Clock::now();
}

// What a run reads: the mesh (none when the input was refused), its vertex
// colours with --keep-colours and whether its faces have colours, and with
// --check --lenient the file line of each face and vertex.
struct Input {
  std::optional<sqrt2::Mesh> mesh;
  sqrt2::Colours colours;
  bool face_colours = false;
  sqrt2::FileLines lines;
  NeighbourLists lists;  // the lists the steps read, when steps follow
};

// Reads options.input, a stream no longer than the run can hold. A refusal
// is said on stderr and leaves no mesh; a mesh without faces is said on
// stderr (but with --check) and kept, as the viewer would save it.
Input read_input(const Options& options) {
  const std::string input_name = shown_name(options.input, "standard input");
  sqrt2::off_error error;
  Input input;
  std::optional<sqrt2::Mesh>& mesh = input.mesh;
  const std::optional<std::string> text =
      off_text::read_input_text(options.input, options.lenient ? lenient_stream_header : strict_stream_header,
                                stream_cap_bytes(options.check ? 0 : options.steps), &error);
  if (text) {
    ReadRequest request;
    request.lenient = options.lenient;
    request.lines = options.check && options.lenient ? &input.lines : nullptr;
    request.colours = options.keep_colours ? &input.colours : nullptr;
    request.face_colours = options.keep_colours ? &input.face_colours : nullptr;
    mesh = read_mesh(*text, request, &error);
  }
  if (!mesh) {
    if (error.line > 0)
      std::fprintf(stderr, "sqrt2-subdivide: %s: line %lld: %s\n", input_name.c_str(), error.line,
                   error.cause.c_str());
    else
      std::fprintf(stderr, "sqrt2-subdivide: %s: %s\n", input_name.c_str(), error.cause.c_str());
    return input;
  }
  // the lists the steps read, made while the text is still held: memory that
  // runs out for both is said as reading the input
  if (!options.check && options.steps > 0) input.lists = build_neighbour_lists(view_of(*mesh));
  if (face_count(*mesh) == 0 && !options.check) {
    // A comment or blank line the viewer's reader took as data is named.
    const sqrt2::off_error cause =
        options.lenient ? sqrt2::off_error() : strict_refusal_cause(*text, {2 + vertex_count(*mesh), ""});
    const std::string hint = cause.cause.empty() ? "" : "; line " + std::to_string(cause.line) + ": " + cause.cause;
    std::fprintf(stderr, "sqrt2-subdivide: %s: the mesh has no faces%s\n", input_name.c_str(), hint.c_str());
  }
  return input;
}

// Says on stderr which colours of the input are not kept: all of them with
// --keep-colours when it has no vertex colours, and its faces' colours.
void report_colours_not_kept(const Options& options, const sqrt2::Colours& colours, bool face_colours) {
  const std::string input_name = shown_name(options.input, "standard input");
  if (options.keep_colours && colours.channels == 0)
    std::fprintf(stderr, "sqrt2-subdivide: %s: the file has no vertex colours%s; the mesh is written without them\n",
                 input_name.c_str(), face_colours ? " (its faces' colours are not kept)" : "");
  else if (face_colours)
    std::fprintf(stderr, "sqrt2-subdivide: %s: the faces' colours are not kept, only the vertices'\n",
                 input_name.c_str());
}

// Says on stderr that `output` ("-": standard output) was not written, with
// the cause errno holds, if any.
void say_not_written(const std::string& output) {
  const int cause = errno;
  std::fprintf(stderr, "sqrt2-subdivide: cannot write %s%s%s\n", shown_name(output, "standard output").c_str(),
               cause ? ": " : "", cause ? std::strerror(cause) : "");
}


// Whether all the steps `request` asks for of the input of `steps`, with its
// features, can be held; when not, the first that cannot is said on stderr
// with the input's name.
bool steps_fit(const Options& options, const StepRun& steps, const StepRequest& request) {
  std::string reason;
  const long long step = first_impossible_step(steps, request, reason);
  if (step)
    std::fprintf(stderr, "sqrt2-subdivide: %s: step %lld of %lld would need %s\n",
                 shown_name(options.input, "standard input").c_str(), step, options.steps, reason.c_str());
  return step == 0;
}

// Runs `phase`; when memory runs out in it, says on stderr that `file` ran out
// of memory `in_what` and returns false.
template <class Phase>
bool within_memory(const std::string& file, const std::string& in_what, const Phase& phase) {
  try {
    phase();
    return true;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sqrt2-subdivide: %s: out of memory %s\n", file.c_str(), in_what.c_str());
    return false;
  }
}

// The features of --creases and the line of each item; false, said on stderr
// in one line naming the file (and the line) and the cause, when the file
// cannot be read or a line is no item.
bool parse_features_file(const Options& options, Features& features, std::vector<long long>& lines) {
  const char* const file = options.creases.c_str();
  CreaseFileError error;
  int error_number = 0;
  std::optional<Features> parsed = read_creases_file(options.creases, &error, &lines, error_number);
  if (!parsed && error_number != 0) {
    std::fprintf(stderr, "sqrt2-subdivide: %s: cannot read: %s\n", file, error.reason.c_str());
    return false;
  }
  if (!parsed) {
    std::fprintf(stderr, "sqrt2-subdivide: %s: line %lld: %s\n", file, error.line, error.reason.c_str());
    return false;
  }
  features = std::move(*parsed);
  return true;
}

// The features of --creases, or none; false, said on stderr as
// parse_features_file says it, also when an item does not fit `mesh`.
bool read_features(const Options& options, const sqrt2::Mesh& mesh, Features& features) {
  if (options.creases.empty()) return true;
  std::vector<long long> lines;
  if (!parse_features_file(options, features, lines)) return false;
  std::string misfit;
  const long long item = first_misfit(view_of(mesh), features, misfit);
  if (item < 0) return true;
  std::fprintf(stderr, "sqrt2-subdivide: %s: line %lld: %s\n", options.creases.c_str(),
               lines[static_cast<std::size_t>(item)], misfit.c_str());
  return false;
}

// --check: writes the check of the input's mesh on standard output. Returns
// the exit status: 3 for findings, 0 for none, 1 when the report cannot be
// written (said on stderr).
int check_input(const Options& options, const Input& input) {
  CheckedCreases creases;
  std::vector<long long> item_lines;
  if (!options.creases.empty() && !parse_features_file(options, creases.features, item_lines)) return 1;
  creases.items = "items of " + options.creases;
  creases.refused = "The step refuses such a file";
  creases.name = [&](long long item) { return "line " + std::to_string(item_lines[static_cast<std::size_t>(item)]); };
  const sqrt2::Check check = check_with_creases(view_of(*input.mesh), options.lenient ? &input.lines : nullptr,
                                                options.creases.empty() ? nullptr : &creases);
  errno = 0;
  if (!write_standard_output(check.report)) {
    say_not_written("-");
    return 1;
  }
  return check.has_findings ? 3 : 0;
}

// Writes `features` to `file` for --creases-out; false, said on stderr, when that fails.
bool write_features(const Features& features, const std::string& file) {
  errno = 0;
  if (write_creases_file(features, file)) return true;
  say_not_written(file);
  return false;
}

// Progress on stderr as step `step` begins (not with --all-levels, which says
// each level once it is written).
void report_step(const Options& options, const Progress& progress, long long step) {
  if (progress.show && !options.all_levels)
    std::fprintf(stderr, "sqrt2-subdivide: step %lld of %lld, %.1f s elapsed\n", step, options.steps,
                 seconds_since(progress.start));
}

// Progress on stderr once level `level` of --all-levels is written to `file`,
// `level_start` the time its step began.
void report_level(const Progress& progress, long long level, const sqrt2::Mesh& mesh, Clock::time_point level_start,
                  const std::string& file) {
  if (!progress.show) return;
  const double level_seconds = seconds_since(level_start);
  std::fprintf(stderr, "sqrt2-subdivide: level %lld: %d vertices, %d faces, %lld open edges, %.3f s, %s\n", level,
               vertex_count(mesh), face_count(mesh), check_mesh(view_of(mesh)).open_edges.count, level_seconds,
               file.c_str());
}

// Progress on stderr as OUTPUT.off is written.
void report_writing(const Options& options, const Progress& progress) {
  if (progress.show)
    std::fprintf(stderr, "sqrt2-subdivide: writing %s, %.1f s elapsed\n",
                 shown_name(options.output, "standard output").c_str(), seconds_since(progress.start));
}

// The phase times and the last progress line of a run that wrote `mesh`.
void report_done(const Progress& progress, const sqrt2::Mesh& mesh) {
  if (progress.show_times)
    std::fprintf(stderr, "sqrt2-subdivide: %s, total %.3f s\n", progress.times.c_str(), seconds_since(progress.start));
  if (progress.show)
    std::fprintf(stderr, "sqrt2-subdivide: done, %d vertices, %d faces, %.1f s\n", vertex_count(mesh),
                 face_count(mesh), seconds_since(progress.start));
}

// Writes `mesh` with `colours` to `output` ("-": standard output) as
// `writing` says; false, said on stderr, when that fails.
bool write_mesh(const sqrt2::Mesh& mesh, const sqrt2::WriteOptions& writing, const sqrt2::Colours& colours,
                const std::string& output) {
  // the text is the heap's (mimalloc's): the blocks the steps freed go back
  // to the system first, so that it is not held on top of them
  blocks::release_kept_blocks();
  errno = 0;
  bool written = false;
  const std::string shown = "cannot write " + shown_name(output, "standard output");
  const std::string what =
      "for its text, " + std::to_string(vertex_count(mesh)) + " vertices and " + std::to_string(face_count(mesh)) + " faces";
  if (!within_memory(shown, what, [&] {
        written = output == "-" ? write_standard_output(::format_off(view_of(mesh), writing, &colours))
                                : write_off_output(view_of(mesh), output, writing, &colours);
      }))
    return false;
  // a piece of the text that could not be held fails the write with ENOMEM
  if (!written && errno == ENOMEM)
    std::fprintf(stderr, "sqrt2-subdivide: %s: out of memory %s\n", shown.c_str(), what.c_str());
  else if (!written)
    say_not_written(output);
  return written;
}

// The signals that end the tool as they would end it anyway, once the
// temporary file of a save in progress is removed.
const int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

// Removes the temporary file being written, if any, and ends the process by
// the signal, its default action restored. Only async-signal-safe calls. The
// SIGXFSZ the kernel sends for a write past the file size limit (which comes
// as from this process itself) ends nothing: that write fails with EFBIG,
// which is reported as any failed write is.
void end_by_signal(int signal_number, siginfo_t* info, void*) {
  if (signal_number == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
  if (const char* temporary = files::temporary_file_in_writing()) ::unlink(temporary);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);  // blocked in here: it ends the process as the handler returns
}

// Sets end_by_signal for each of ending_signals that is not ignored (a
// signal ignored when the tool starts, as nohup leaves SIGHUP, stays so).
void handle_ending_signals() {
  struct sigaction action {};
  action.sa_sigaction = end_by_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : ending_signals) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
      ::sigaction(signal_number, &action, nullptr);
  }
}

// Writes `text` to standard output through stdio, for -h and --version;
// returns 0 once it has all reached it, else 1, said on stderr.
int print(const char* text) {
  errno = 0;
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  say_not_written("-");
  return 1;
}

// Writes `mesh`, the result of `steps` steps, as write_mesh does, its faces
// wound as the input's unless --viewer-order: after an odd number of steps
// they are turned for the writing and, when `more_steps` read them, turned
// back after it, so the steps go on from the step's own faces.
bool write_result(sqrt2::Mesh& mesh, long long steps, bool more_steps, const Options& options,
                  const sqrt2::WriteOptions& writing, const sqrt2::Colours& colours, const std::string& output) {
  wind_as_input(mesh, steps, options.viewer_order);
  const bool written = write_mesh(mesh, writing, colours, output);
  if (more_steps) wind_as_input(mesh, steps, options.viewer_order);
  return written;
}

// The whole run; returns the exit status.
int run(const Options& options) {
  Progress progress = start_progress(options);
  const std::string input_name = shown_name(options.input, "standard input");
  Input input;
  if (!within_memory(input_name, "while reading it", [&] { input = read_input(options); })) return 1;
  if (!input.mesh) return 1;
  // the steps take the mesh read, its colours and its lists over
  StepRun steps;
  if (!options.check) {
    steps = run_taking_over(std::move(*input.mesh), std::move(input.colours));
    steps.lists = std::move(input.lists);
  }
  end_phase(progress, "read");
  report_colours_not_kept(options, options.check ? input.colours : steps.colours, input.face_colours);
  if (options.check) return check_input(options, input);
  if (!read_features(options, steps.mesh, steps.features)) return 1;
  steps.with_features = features_asked(options.features, steps.features);
  StepRequest request;
  request.steps = options.steps;
  request.alpha = options.alpha;
  request.features = options.features;
  if (!steps_fit(options, steps, request)) return 1;
  sqrt2::WriteOptions writing;
  writing.digits = options.exact ? sqrt2::Digits::exact : sqrt2::Digits::six;

  // refine
  for (long long step = 1; step <= options.steps; ++step) {
    const Clock::time_point step_start = Clock::now();
    report_step(options, progress, step);
    // the step and what it refines, for a message
    const std::string step_name = "step " + std::to_string(step) + " of " + std::to_string(options.steps);
    const std::string from = "from " + std::to_string(vertex_count(steps.mesh)) + " vertices and " +
                             std::to_string(face_count(steps.mesh)) + " faces";
    bool made = false;
    if (!within_memory(input_name, "in " + step_name + ", " + from, [&] { made = next_step(steps, request); }))
      return 1;
    if (!made) {
      std::fprintf(stderr, "sqrt2-subdivide: %s: %s could not be made %s: its result would not fit int indices\n",
                   input_name.c_str(), step_name.c_str(), from.c_str());
      return 1;
    }
    end_phase(progress, "step " + std::to_string(step));
    // A mesh left without vertices stays so: the steps still asked for change nothing.
    if (vertex_count(steps.mesh) == 0 && !options.all_levels) break;
    if (options.all_levels) {
      // Each level is written as it is made, as -n `step` writes it.
      const std::string file = level_file(options.output, step);
      if (!write_result(steps.mesh, step, step < options.steps, options, writing, steps.colours, file)) return 1;
      if (!options.creases_out.empty() && !write_features(steps.features, level_file(options.creases_out, step)))
        return 1;
      end_phase(progress, "write " + std::to_string(step));
      report_level(progress, step, steps.mesh, step_start, file);
    }
  }

  // write
  if (!options.all_levels) {
    report_writing(options, progress);
    if (!write_result(steps.mesh, steps.made, false, options, writing, steps.colours, options.output)) return 1;
    if (!options.creases_out.empty() && !write_features(steps.features, options.creases_out)) return 1;
    end_phase(progress, "write");
  }
  report_done(progress, steps.mesh);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!parse_arguments(argc, argv, options, problem)) {
    std::fprintf(stderr, "sqrt2-subdivide: %s\n%sTry 'sqrt2-subdivide -h' for more.\n", problem.c_str(), usage_line);
    return 2;
  }
  if (options.help) return print((std::string(usage_line) + usage_details).c_str());
  if (options.version) return print("sqrt2-subdivide " SQRT2_VERSION "\n");
  handle_ending_signals();
  // each loop starts no more of them than its pieces, cut by the size of the work
  parallel::set_thread_count(options.jobs > 0 ? options.jobs : parallel::usable_cores());
  int status = 1;
  try {
    status = run(options);
  } catch (const std::bad_alloc&) {
    // where no phase of run() says more
    std::fprintf(stderr, "sqrt2-subdivide: %s: out of memory\n", shown_name(options.input, "standard input").c_str());
    status = 1;
  }
  // The mesh is not freed one element at a time: the process ends here.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
