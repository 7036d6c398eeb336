// The files that Creates which died left under their temporary names (create.cc), and
// the rule that tells them from files of other programs that merely have such a name.
// Only what a dead Create made is removed; a whole database of another program never is.
#pragma once

#include <string>
#include <vector>

namespace recman {

// A name Create gives the file it lays out: the final name, ".new-", hex digits; or such a
// name and ".db", the name under which a file of the common layout is made whole before
// it is put in place (recman convert), since a Create of that layout names its file so.
bool is_creation_name(const std::string& name);

// Removes, of the files named in creations (names in dir that is_creation_name takes),
// each that a dead Create left, with its journal; and of journals (names in dir ending
// in "-journal"), each of a Create's name whose file is gone. Best effort.
void remove_dead_creations(const std::string& dir, const std::vector<std::string>& creations,
                           const std::vector<std::string>& journals);

}  // namespace recman
