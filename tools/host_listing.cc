// Listing a host's messages.
#include "tools/host_listing.h"

#include <cstdint>
#include <cstring>

#include "import/host_records.h"
#include "platform/cp437.h"
#include "recman/recman.h"
#include "tools/commands.h"
#include "tools/engine_file.h"

namespace recman_tools {
namespace {

// Prints a host's message counters and then an entry for each message kept, reading through an
// engine set to read-only. run_pelrix_list turns the arguments into ListingOptions for list_host,
// which opens the files, walks GALMSG.DAT along key 0 and passes records to show_message and
// show_text. Reads go through read, which cuts the record to the length received, so the text
// functions can stop at its size. The place reached is kept in an EngineFile's position block: Get
// First must precede Get Next on the same one, and gateway lookups, having their own, leave the
// walk undisturbed.
constexpr const char* kUsage = "usage: pelrix-list [--text] [--forum NAME] [DIR]";

// A text field as UTF-8: the host keeps its texts in code page 437.
std::string field(const std::uint8_t* record, std::size_t length, int offset, int width) {
  // Stops at a zero byte, at the field's width or at the end of the record, whichever comes first,
  // so a field filled to its width needs no zero.
  std::string text;
  for (int i = 0; i < width && static_cast<std::size_t>(offset + i) < length; ++i) {
    const std::uint8_t c = record[offset + i];
    if (c == 0) break;
    platform::append_cp437(&text, c);
  }
  return text;
}

bool same_forum(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds a-z alone, by 32 ('a' 97 to 'A' 65); the bytes of an accented letter must match
    // exactly.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A read of the file on key 0: the status; the record in out.
std::int16_t read(EngineFile& file, int operation, std::vector<std::uint8_t>& out,
                  const std::string& key_value = {}) {
  // The engine writes into this buffer, so it has its full size before the call and is cut to the
  // returned length after it; a failed read leaves it empty.
  out.assign(host::kMessageLength, 0);
  std::uint8_t key[kKeyArea] = {};
  std::memcpy(key, key_value.data(), std::min(key_value.size(), sizeof key));
  std::uint16_t length = host::kMessageLength;
  std::int16_t status =
      file.engine->call(operation, file.position, out.data(), &length, key, 0, kKeyArea);
  // A record too long for the buffer counts as read, with the part that fits.
  if (status == recman::kDataBufferLength) status = recman::kSuccess;
  out.resize(status == recman::kSuccess ? length : 0);
  return status;
}

// The message text, its lines (ended by a carriage return) each on a line of its own.
void show_text(std::FILE* out, const std::vector<std::uint8_t>& r) {
  std::string line;
  for (std::size_t i = host::kMsgText; i < r.size() && r[i] != 0; ++i) {
    if (r[i] == '\r') {
      std::fprintf(out, "          | %s\n", line.c_str());
      line.clear();
    } else {
      // Control bytes other than the carriage return, a line feed among them, show as a dot and so
      // cannot break the layout.
      platform::append_cp437(&line, r[i] < 0x20 ? '.' : r[i]);
    }
  }
  // Text that lacks a final carriage return still gets its last line; text that has one leaves
  // nothing here, so no blank line follows.
  if (!line.empty()) std::fprintf(out, "          | %s\n", line.c_str());
}

void show_message(std::FILE* out, const std::vector<std::uint8_t>& r) {
  const std::uint8_t* b = r.data();
  // Packed as in DOS: the date has 7 bits of years since 1980, 4 of month and 5 of day, so 6863
  // gives 13, 6, 15, or 1993-06-15. The time has 5 bits of hours and 6 of minutes above 5 bits
  // that are not shown: 21120 is 10:20.
  const std::uint16_t date = host::get_le16(b, host::kMsgDate);
  const std::uint16_t time = host::get_le16(b, host::kMsgTime);
  std::fprintf(out, "%8u  %04u-%02u-%02u %02u:%02u  %s  from %s  to %s\n",
               host::get_le32(b, host::kMsgNumber), 1980u + (date >> 9), (date >> 5) & 15u,
               date & 31u, time >> 11, (time >> 5) & 63u,
               field(b, r.size(), host::kMsgDestination, host::kMsgFieldWidth).c_str(),
               field(b, r.size(), host::kMsgFromUser, host::kMsgFieldWidth).c_str(),
               field(b, r.size(), host::kMsgToUser, host::kMsgFieldWidth).c_str());
  std::fprintf(out, "          %s\n",
               field(b, r.size(), host::kMsgSubject, host::kMsgFieldWidth).c_str());
}

}  // namespace

bool list_host(const ListingOptions& options, std::FILE* out, std::string& error) {
  recman::Engine engine(recman::Settings{.read_only = true});
  const std::string dir = options.dir.empty() ? "." : options.dir;
  EngineFile variables, messages, gateways;
  if (!open_file(variables, engine, dir + "/BBSVBL.DAT", recman::kOpenReadOnly, error) ||
      !open_file(messages, engine, dir + "/GALMSG.DAT", recman::kOpenReadOnly, error))
    return false;
  // The gateway file is optional: when it cannot be opened, the reason goes into the listing in
  // parentheses and the messages are still listed, without their MHS senders.
  const bool with_gateways = options.text && open_file(gateways, engine, dir + "/GALMHS.DAT",
                                                       recman::kOpenReadOnly, error);
  if (options.text && !with_gateways) std::fprintf(out, "(%s)\n", error.c_str());
  // The gateway message has been dealt with, so a successful return must not carry it.
  error.clear();

  std::vector<std::uint8_t> r;
  std::int16_t status = read(variables, recman::kGetEqual, r, "key");
  if (status == recman::kSuccess && r.size() >= host::kVariablesLength) {
    std::fprintf(out, "BBSVBL.DAT: last message number %u, message counter %u\n",
                 host::get_le32(r.data(), host::kVblLastMessage),
                 host::get_le16(r.data(), host::kVblMessageCount));
  } else {
    std::fprintf(out, "BBSVBL.DAT: no variables record \"key\"\n");
  }

  std::fprintf(out,
               "\nGALMSG.DAT:\n  Number  Posted            Forum, sender, recipient; subject\n");
  int shown = 0;
  // The step to Get Next also runs after each continue below, so a skipped record does not stop
  // the walk. An empty file ends at once with "0 messages".
  for (int op = recman::kGetFirst;; op = recman::kGetNext) {
    status = read(messages, op, r);
    if (status == recman::kEndOfFile) break;
    if (status != recman::kSuccess) {
      error = status_message(messages.name, "Get", status);
      const std::string reason = engine.last_reason();
      if (!reason.empty()) error += ": " + reason;
      return false;
    }
    // show_message takes the number, date and time at fixed offsets without checking the size, so
    // shorter records must be dropped before it.
    if (r.size() < static_cast<std::size_t>(host::kMessageFixedLength)) continue;
    const std::string forum =
        field(r.data(), r.size(), host::kMsgDestination, host::kMsgFieldWidth);
    if (!options.forum.empty() && !same_forum(forum, options.forum)) continue;
    show_message(out, r);
    ++shown;
    if (!options.text) continue;
    std::vector<std::uint8_t> g;
    // The record's first four bytes are the gateway key as they stand. The length is given because
    // they can contain zeros, which would otherwise end the string. A lookup that fails just
    // leaves the line out.
    if (with_gateways &&
        read(gateways, recman::kGetEqual, g,
             std::string(reinterpret_cast<const char*>(r.data()), 4)) == recman::kSuccess) {
      std::fprintf(out, "          via MHS from %s\n",
                   field(g.data(), g.size(), host::kGwSender, host::kGwSenderWidth).c_str());
    }
    show_text(out, r);
  }
  // The forum is named as the user typed it, not as the records spell it.
  std::fprintf(out, "%d message%s%s\n", shown, shown == 1 ? "" : "s",
               options.forum.empty() ? "" : (" in " + options.forum).c_str());
  // A failed close makes the whole listing fail, although it has been written by then.
  return close_file(gateways, error) && close_file(messages, error) && close_file(variables, error);
}

int run_pelrix_list(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ListingOptions options;
  bool dir_given = false;
  // Arguments are taken in order and the first one that decides the outcome wins: --help after an
  // unknown option is not reached.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fprintf(out,
                   "%s\n\nLists the messages of the host BBS in DIR (the current directory "
                   "by default):\nnumber, date of posting, forum, sender, recipient and "
                   "subject. --text adds each\nmessage's text and its MHS sender; --forum "
                   "lists one forum's messages only.\n",
                   kUsage);
      return kExitOk;
    }
    if (a == "--version") {
      std::fprintf(out, "pelrix-list %s (PELRIX message listing)\n", PELRIX_VERSION);
      return kExitOk;
    }
    if (a == "--text") {
      options.text = true;
    } else if (a == "--forum" && i + 1 < args.size()) {
      // The next argument is the name whatever it looks like, even with a leading dash.
      options.forum = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      // A --forum that ends the command line also lands here, since the branch above needs an
      // argument after it.
      std::fprintf(err, "pelrix-list: %s %s\n%s\n",
                   a == "--forum" ? "a forum must follow" : "unknown option", a.c_str(), kUsage);
      return kExitUsage;
    } else if (!dir_given) {
      options.dir = a;
      dir_given = true;
    } else {
      std::fprintf(err, "pelrix-list: unexpected argument %s\n%s\n", a.c_str(), kUsage);
      return kExitUsage;
    }
  }
  std::string error;
  if (!list_host(options, out, error)) {
    std::fprintf(err, "pelrix-list: %s\n", error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace recman_tools
