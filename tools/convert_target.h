// The file a convert makes: its name, the names beside it that would make it one of two
// files for one name (which the engine's Open refuses), and the temporary file it is
// filled in before it is put in place in one step, so that the name never holds half a
// file. Every change goes through the engine's file calls (recman/file_calls.h), where
// the crash model of the test suite sees it.
#pragma once

#include <string>

#include "tools/command_line.h"

namespace recman_tools {

struct ConvertTarget {
  std::string name;  // as the user gave it
  std::string path;  // the file made: name, or FILE.db beside it in the common layout
  TargetLayout layout = TargetLayout::kRecman;
};

ConvertTarget convert_target(const std::string& name, TargetLayout layout);

// Empty when the file can be made; else why not, with what to move: a file there without
// replace, another candidate of the engine's rules for one name beside it (a FILE.db of
// another letter case, a recman file of the name's stem beside a FILE.db), or the source
// itself at that name.
std::string target_refusal(const ConvertTarget& target, const std::string& source, bool replace);

// The temporary file of a convert: a name of Create's own form beside the target
// ("NAME.new-HEX", and ".db" after it in the common layout), which the engine's leftovers
// remove once no process holds it locked. Created by the engine, then held locked here
// until it is put in place or removed.
class TempFile {
 public:
  explicit TempFile(const ConvertTarget& target);
  ~TempFile();  // removes the file (and its journal) unless it was put in place
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // Takes the lock on the file the engine made; false with a message when it is gone.
  bool hold(std::string& error);
  // Puts the file in place of the target (replace: over a file there, else never over
  // one), then syncs the directory. False with a message.
  bool put_in_place(bool replace, std::string& error);

 private:
  std::string path_, target_;
  int fd_ = -1;
  bool placed_ = false;
};

}  // namespace recman_tools
