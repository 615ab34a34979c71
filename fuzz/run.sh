#!/usr/bin/env bash
echo "fuzzers: not built yet"
