#!/usr/bin/env bash
# Reads the JUnit file of one ctest run (ctest --output-junit FILE) and prints
# one tab-separated line per test that did not pass:
#   LABEL  failed   NAME
#   LABEL  skipped  NAME  REASON
# A GoogleTest skip's reason is the message after its "Skipped" line; a test
# that ctest could not start counts as failed, with ctest's reason.
#   scripts/ctest-results.sh LABEL FILE
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 LABEL JUNIT_FILE" >&2
  exit 2
fi

awk -v label="$1" '
  function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  function attribute(line, key,    rest) {
    rest = line
    if (!sub(".*[ \t]" key "=\"", "", rest)) return ""
    sub(/".*/, "", rest)
    return unescape(rest)
  }
  /^[ \t]*<testcase / {
    name = attribute($0, "name"); status = attribute($0, "status")
    ctest_reason = ""; reason = ""; in_output = 0; in_skip = 0
  }
  /^[ \t]*<skipped / { ctest_reason = attribute($0, "message") }
  /<system-out>/ { in_output = 1; sub(/.*<system-out>/, "") }
  in_output {
    line = $0
    ends = sub(/<\/system-out>.*/, "", line)
    line = unescape(line)
    if (line ~ /^\[  SKIPPED \]/) in_skip = 0
    else if (in_skip) reason = reason (reason == "" ? "" : " ") line
    if (line ~ /: Skipped$/) in_skip = 1
    if (ends) in_output = 0
  }
  /<\/testcase>/ {
    if (status == "fail") print label "\tfailed\t" name
    else if (status == "disabled") print label "\tskipped\t" name "\tdisabled, run by hand"
    else if (status == "notrun" && ctest_reason !~ /^SKIP_/) print label "\tfailed\t" name " (" ctest_reason ")"
    else if (status == "notrun") print label "\tskipped\t" name "\t" (reason == "" ? "no reason given" : reason)
  }
' "$2"
