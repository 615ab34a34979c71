# help_options: the options a help text names, one a line, sorted: long
# options (--name) and short ones standing alone (-n, not -n3), without the
# shortened spellings that the text gives as examples (--all beside
# --all-levels). Used by the tests of the manual page and the completion.
#   help_options < HELP_TEXT
help_options() {
  perl -ne 'print "$1\n" while /(?<![\w-])(--[a-z][a-z-]*[a-z]|-[a-zA-Z])(?![\w-])/g' | sort -u |
    awk '{ names[NR] = $0 }
      END {
        for (i = 1; i <= NR; i++) {
          shortened = 0
          for (j = 1; j <= NR; j++)
            if (j != i && index(names[j], names[i]) == 1 && substr(names[j], length(names[i]) + 1, 1) ~ /[a-z-]/)
              shortened = 1
          if (!shortened) print names[i]
        }
      }'
}
