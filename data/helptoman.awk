# SPDX-License-Identifier: GPL-2.0-or-later
# Turns the program's --help text into its manual page (roff), section by
# section, so the page says exactly what --help says: the usage lines become
# the synopsis, the paragraph after them the description, "Options:" a list
# of tagged paragraphs, and every other "Heading:" a section: prose (every
# line indented two spaces, no column gaps) is filled to the reader's width,
# anything else (the slot map, the exit statuses, the examples) is kept line
# for line. Variables: name (the command), summary (one line for NAME),
# version, date.
function esc(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.']/) s = "\\&" s
  return s
}
function endnf() {
  if (nf) print ".fi"
  nf = 0
}
# Prints the lines kept for the section that ends.
function flush(   i, prose, s) {
  prose = 1
  for (i = 1; i <= kept; i++)
    if (lines[i] != "" && (lines[i] !~ /^  [^ ]/ || substr(lines[i], 3) ~ /  /)) prose = 0
  if (!prose) { print ".nf"; nf = 1 }
  for (i = 1; i <= kept; i++) {
    s = substr(lines[i], 3)
    if (prose && s == "") print ".PP"
    else print esc(s)
  }
  endnf()
  kept = 0
}
BEGIN {
  print ".TH " toupper(name) " 1 \"" date "\" \"" name " " version "\" \"User Commands\""
  print ".SH NAME"
  print esc(name) " \\- " esc(summary)
  section = ""
}
NR == 1 && /^Usage: / {
  print ".SH SYNOPSIS"
  print ".nf"
  nf = 1
  print esc(substr($0, 8))
  section = "synopsis"
  next
}
section == "synopsis" && /^ / { print esc(substr($0, 8)); next }
section == "synopsis" && /^$/ { endnf(); print ".SH DESCRIPTION"; section = "description"; next }
/^[A-Z][A-Za-z ]*:$/ {
  endnf()
  flush()
  section = toupper(substr($0, 1, length($0) - 1))
  print ".SH " section
  next
}
section == "description" { if ($0 == "") print ".PP"; else print esc($0); next }
section == "OPTIONS" {
  if ($0 ~ /^  -/) {
    s = substr($0, 3)
    i = index(s, "  ")
    print ".TP"
    print ".B " esc(substr(s, 1, i - 1))
    s = substr(s, i)
    sub(/^ +/, "", s)
    print esc(s)
  } else if ($0 != "") {
    s = $0
    sub(/^ +/, "", s)
    print esc(s)
  }
  next
}
section != "" { lines[++kept] = $0; next }
END { endnf(); flush() }
