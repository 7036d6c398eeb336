// The forum lookup of a To: line: the first message of GALMSG.DAT at or after the name
// asked for, in the order of key 2 with the letters compared ignoring case, as the host's
// Btrieve keeps that key (case-insensitive). A file of the common SQLite layout compares
// that key as bytes, where a Get Greater or Equal for "/general" passes "/GENERAL" by;
// before the lookup takes a mail file for one with no forum (which deletes it), or for
// one of another forum (which leaves it), a second look walks the forums one by one and
// answers as the case-insensitive key would.
#pragma once

// What the lookup found for a name.
enum class ForumFound {
  same,   // a forum of that name, ignoring case; its name as stored is given back
  other,  // none of that name, but one after it
  none,   // no forum at or after it
};

// Looks name up in the run's message file (its key area, lookup buffer and current file
// are used; the message file is left current). found (31 bytes) gets the stored name of
// the forum found, same or other, zero-terminated.
ForumFound find_forum(const char* name, char* found);
