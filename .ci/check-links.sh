#!/usr/bin/env bash
# Every relative link of the project's Markdown must lead somewhere: the file
# or directory it names exists, and a #fragment names a heading of the target
# Markdown file in the anchor form GitHub gives headings. Links with a scheme
# (https:, mailto:) are left alone: CI must not depend on other sites.
# Usage: check-links.sh [FILE.md...]; without files, README.md and docs/*.md.
set -euo pipefail
if [ $# -eq 0 ]; then
  cd "$(dirname "$0")/.."
  shopt -s nullglob
  set -- README.md docs/*.md
fi

# perl (Debian's perl-base is always installed) for Unicode-aware anchors.
# Mode "links" prints "line<TAB>target" for each inline link or image; mode
# "anchors" prints the anchor of each ATX heading, repeats numbered -1, -2 as
# GitHub numbers them. Fenced code, code indented after a blank line and code
# spans are blanked first: nothing shown as code is a link or a heading.
markdown() {
  perl -CSD -Mutf8 -e '
    my ($mode, $file) = @ARGV;
    open my $in, "<", $file or die "$file: $!\n";
    my ($text, $fence, $prev_blank, $code) = ("", "", 1, 0);
    while (my $line = <$in>) {
      if ($fence) { $fence = "" if $line =~ /^ {0,3}\Q$fence\E/; $line = "\n"; }
      elsif ($line =~ /^ {0,3}(`{3,}|~{3,})/) { $fence = $1; $line = "\n"; }
      elsif (($prev_blank || $code) && $line =~ /^( {4}|\t)/) { $code = 1; $line = "\n"; }
      elsif ($line =~ /\S/) { $code = 0; }
      $prev_blank = $line !~ /\S/;
      $text .= $line;
    }
    if ($mode eq "links") {
      $text =~ s/(`+)(.*?)\1/"\n" x ($2 =~ tr|\n||)/ges;
      while ($text =~ /!?\[[^\]]*\]\(\s*<?([^\s<>()]*)>?(?:\s+"[^"]*")?\s*\)/g) {
        my $line = 1 + (substr($text, 0, $-[0]) =~ tr/\n//);
        print "$line\t$1\n";
      }
    } else {
      my %seen;
      for (split /\n/, $text) {
        next unless /^ {0,3}#{1,6}\s+(.*?)(?:\s+#+)?\s*$/;
        (my $slug = lc $1) =~ s/\[([^\]]*)\]\([^)]*\)/$1/g;
        $slug =~ tr/`*//d;
        $slug =~ s/[^\p{L}\p{M}\p{N}\p{Pc} -]//g;
        $slug =~ tr/ /-/;
        my $anchor = $slug;
        $anchor = $slug . "-" . ++$seen{$slug} while exists $seen{$anchor};
        $seen{$anchor} = 0;
        print "$anchor\n";
      }
    }' "$1" "$2"
}

broken=0
checked=0
for file in "$@"; do
  dir=$(dirname "$file")
  while IFS=$'\t' read -r line target; do
    case $target in [A-Za-z]*:*) continue ;; esac
    checked=$((checked + 1))
    path=${target%%#*}
    fragment=
    [ "$path" = "$target" ] || fragment=${target#*#}
    if [ -z "$path" ]; then resolved=$file; else resolved=$dir/$path; fi
    problem=
    if [ ! -e "$resolved" ]; then
      problem="no such file"
    elif [ -n "$fragment" ]; then
      if [[ $resolved != *.md ]]; then
        problem="a #fragment is checked only in Markdown files"
      elif ! markdown anchors "$resolved" | grep -qxF -- "$fragment"; then
        problem="no heading with the anchor #$fragment"
      fi
    fi
    if [ -n "$problem" ]; then
      echo "$file:$line: $target: $problem" >&2
      broken=$((broken + 1))
    fi
  done < <(markdown links "$file")
done
echo "links: $checked relative links in $# files, $broken broken"
[ "$broken" -eq 0 ]
