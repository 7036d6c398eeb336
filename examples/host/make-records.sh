#!/usr/bin/env bash
# Writes the records of the sample host as unformatted sequential files for `recman load`
# (for each record: its length in decimal, a comma, its bytes, CR LF; a Ctrl-Z at the end):
#   OUTDIR/bbsvbl.seq  the variables record (key "key"; last message number 1042)
#   OUTDIR/galmsg.seq  the messages already in the base, in /GENERAL and /SYSOPS
#   OUTDIR/galmhs.seq  gateway records of the messages that came in over MHS earlier
# Usage: examples/host/make-records.sh OUTDIR
set -euo pipefail
out="${1:?usage: make-records.sh OUTDIR}"
mkdir -p "$out"
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT

# Little-endian numbers of 2 and 4 bytes.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

# A text field: the text, then zeros up to the width (the text is at most width - 1 long).
field() {
  local text="${1:0:$(($2 - 1))}"
  printf '%s' "$text"
  head -c $(($2 - ${#text})) /dev/zero
}
zeros() { head -c "$1" /dev/zero; }

# Appends the record in $tmp to a sequential file.
append_record() { { printf '%d,' "$(stat -c %s "$tmp")"; cat "$tmp"; printf '\r\n'; } >>"$1"; }
finish() { printf '\x1a' >>"$1"; }

# DOS packed date and time.
packed_date() { echo $((($1 - 1980) << 9 | $2 << 5 | $3)); }
packed_time() { echo $(($1 << 11 | $2 << 5 | $3 / 2)); }

# The variables record: 1300 bytes, key "key" at 0, last message number at 450, the
# second message counter at 456; the host keeps other figures of its own around them.
: >"$out/bbsvbl.seq"
{
  field key 8
  field "The Harbour Light BBS" 40
  zeros $((450 - 48))
  le32 1042 # last message number
  le16 0
  le16 312 # second message counter
  le32 18734 # calls so far
  zeros $((1300 - 462))
} >"$tmp"
append_record "$out/bbsvbl.seq"
finish "$out/bbsvbl.seq"

# number|to|from|destination|subject|day|hour|minute|text (lines separated by "\n")
messages=(
  '1035|** ALL **|SYSOP|/GENERAL|Welcome to the Harbour Light|14|8|30|Welcome to the BBS.\nPlease read the rules in the bulletins.'
  '1036|** ALL **|SYSOP|/SYSOPS|Sysop forum rules|14|8|45|This forum is for the sysops of the network.'
  '1037|SYSOP|MARY WEBER|/SYSOPS|New modem on node 3|16|19|2|The new modem is in.\nIt answers at 9600.'
  '1038|** ALL **|TOM HARRIS|/GENERAL|Ferry schedule|18|7|15|The winter schedule starts on Monday.'
  '1039|TOM HARRIS|JANE DOE|/GENERAL|Re: Ferry schedule|18|12|40|Thanks, Tom.'
  '1040|** ALL **|HUB ADMIN|/SYSOPS|New hub address|20|22|10|The hub moves to a new address next week.\nNothing changes for the gateways.'
  '1041|** ALL **|ALICE CHEN|/GENERAL|Christmas party|21|18|5|The party is at the library on the 23rd.'
  '1042|** ALL **|JOE SMITH|/GENERAL|Lost dog|21|20|55|A brown dog was found by the landing.'
)
# Messages among them that came in over MHS, with the sender of their gateway record.
gateway=('1037|MARY WEBER' '1040|HUB ADMIN' '1042|JOE SMITH')

: >"$out/galmsg.seq"
for m in "${messages[@]}"; do
  IFS='|' read -r number to from dest subject day hour minute text <<<"$m"
  {
    le32 "$number"
    field "$to" 30
    field "$from" 30
    field "$dest" 30
    field "$subject" 30
    zeros 78
    le16 "$(packed_date 1992 12 "$day")"
    le16 "$(packed_time "$hour" "$minute" 0)"
    le16 0
    le16 512
    zeros 5
    # The host keeps message text with a carriage return at each line end.
    printf '%b\r' "$text" | tr '\n' '\r'
    zeros 1
  } >"$tmp"
  append_record "$out/galmsg.seq"
done
finish "$out/galmsg.seq"

: >"$out/galmhs.seq"
for g in "${gateway[@]}"; do
  IFS='|' read -r number sender <<<"$g"
  { le32 "$number"; field "$sender" 256; zeros 78; } >"$tmp"
  append_record "$out/galmhs.seq"
done
finish "$out/galmhs.seq"
