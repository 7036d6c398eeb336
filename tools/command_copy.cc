// recman save and recman load: records out to and in from the sequential format.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/bulk_insert.h"
#include "tools/classic_commands.h"
#include "tools/classic_file.h"
#include "tools/commands.h"
#include "tools/engine_file.h"
#include "tools/named_file.h"
#include "tools/output_file.h"
#include "tools/path_reason.h"
#include "tools/sequential.h"

namespace recman_tools {

// The output is put in place only when it is whole (see OutputFile).
bool save_command(const std::string& file, const std::string& output, int key, std::FILE* out,
                  std::string& error) {
  // A file in the classic format goes to its own writer before any engine or output is opened.
  if (read_as_classic(file)) return classic_save(file, output, key, out, error);
  recman::Engine engine;
  EngineFile f;
  if (!open_file(f, engine, file, recman::kOpenReadOnly, error)) return false;
  // The output is opened only after the source has opened, so a source that cannot be read leaves
  // the output path untouched.
  OutputFile seq;
  if (!seq.open(output, error)) {
    // The close error goes into a variable of its own and is dropped, so that error keeps the
    // reason the output could not be opened.
    std::string close_error;
    close_file(f, close_error);
    return false;
  }
  std::vector<std::uint8_t> record(kMaxRecord);
  std::uint8_t key_area[kKeyArea] = {};
  // A negative key asks for physical order through the Step operations, with key number 0 passed
  // along. Zero or more asks for the order of that key: 3 gives Get First on key 3, then Get Next.
  bool physical = key < 0;
  int op = physical ? recman::kStepFirst : recman::kGetFirst;
  const char* op_name = physical ? "Step First" : "Get First";
  std::int8_t key_number = static_cast<std::int8_t>(physical ? 0 : key);
  bool ok = true;
  long saved = 0;
  for (;;) {
    // The engine gets the room in the buffer and gives back the record's length in the same
    // variable. Without this reset, a 10-byte record would leave room for only 10 bytes at the
    // next read.
    std::uint16_t length = kMaxRecord;
    std::int16_t status =
        engine.call(op, f.position, record.data(), &length, key_area, key_number, kKeyArea);
    // This is the normal way out. An empty file gets here on the first call and still has its end
    // written, with 0 records reported.
    if (status == recman::kEndOfFile) break;
    if (status != recman::kSuccess) {
      error = status_message(file, op_name, status);
      ok = false;
      break;
    }
    if (!write_record(seq.stream(), record.data(), length)) {
      error = output + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    ++saved;
    op = physical ? recman::kStepNext : recman::kGetNext;
    op_name = physical ? "Step Next" : "Get Next";
  }
  if (ok && !write_end(seq.stream())) {
    error = output + ": " + std::strerror(errno);
    ok = false;
  }
  // A failure above skips the commit, so an output that broke off halfway is not put in place.
  ok = ok && seq.commit(error);
  std::string close_error;
  // A close failure is reported only when nothing failed earlier, so the first error is the one
  // the user sees.
  if (!close_file(f, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  if (ok)
    std::fprintf(out, "%ld record%s saved from %s into %s\n", saved, saved == 1 ? "" : "s",
                 file.c_str(), output.c_str());
  return ok;
}

// The whole load is one transaction: a record that is refused, or a sequential file that
// goes wrong halfway, leaves the file as it was.
bool load_command(const std::string& input, const std::string& file, std::FILE* out,
                  std::string& error) {
  if (std::string reason = input_reason(input); !reason.empty()) {
    error = input + ": " + reason;
    return false;
  }
  std::FILE* in = std::fopen(input.c_str(), "rb");
  if (!in) {
    error = input + ": " + system_reason(input, errno);
    return false;
  }
  // The buffer has to be set before the first read. With a null pointer the library allocates it
  // itself.
  std::setvbuf(in, nullptr, _IOFBF, 1 << 20);  // a read a megabyte, not one each 4 KB
  recman::Engine engine;
  EngineFile f;
  FileStat stat;
  // The steps run in this order and stop at the first that fails, which leaves its reason in
  // error. One cleanup serves all three, so close_file is also called when the open itself failed.
  if (!open_file(f, engine, file, recman::kOpenNormal, error) || !stat_file(f, stat, error) ||
      !begin_transaction(f, error)) {
    std::string close_error;
    close_file(f, close_error);
    std::fclose(in);
    return false;
  }
  SequentialReader reader{in};
  std::vector<std::uint8_t> record;
  // Records are gathered here and inserted in batches, so add may accept a record that the file
  // refuses only at a later add or flush.
  BulkInsert bulk{f};
  // A refusal of the records gathered so far comes before any fault found after them.
  auto inserted = [&] {
    // The number comes from the RecordOrigin given to add, not from the reader. If records 1 to 50
    // are gathered and the 37th is refused, the message says record 37.
    if (bulk.flush()) return true;
    error = status_message(file, "Insert", bulk.status()) + " at record " +
            std::to_string(bulk.refused().number) + " of " + input;
    return false;
  };
  bool ok = true;
  for (;;) {
    std::string read_error;
    ReadResult r = read_record(reader, record, read_error);
    if (r == ReadResult::kEnd) break;
    if (r == ReadResult::kError) {
      // The gathered records are flushed first. If one of them is refused, inserted has already
      // set error and the later read error is not reported.
      if (inserted()) error = input + ": " + read_error;
      ok = false;
      break;
    }
    std::string where = "record " + std::to_string(reader.record) + " of " + input;
    // The length is checked against the target's Stat data before it is narrowed to 16 bits for
    // add.
    if (std::string refusal = length_refusal(stat, record.size()); !refusal.empty()) {
      if (inserted()) error = file + ": " + where + " is " + refusal;
      ok = false;
      break;
    }
    if (!bulk.add(record.data(), static_cast<std::uint16_t>(record.size()),
                  RecordOrigin{static_cast<std::uint64_t>(reader.record)})) {
      // Called for the message it puts in error. Its result does not matter, as the load has
      // already failed.
      inserted();
      ok = false;
      break;
    }
  }
  // The last batch is still waiting when the input ends, and this flush puts it in. After a
  // failure it is skipped.
  ok = ok && inserted();
  // Taken after the last flush, so the count includes the final batch.
  const auto loaded = static_cast<long>(bulk.inserted());
  if (ok && std::ferror(in)) {
    error = input + ": " + std::strerror(errno);
    ok = false;
  }
  std::fclose(in);
  // ok tells whether to keep or undo the inserts, and the result replaces it. A transaction that
  // fails to end therefore also gets the "nothing loaded" ending below.
  ok = end_transaction(f, ok, error);
  if (!ok) error += "; nothing loaded";
  std::string close_error;
  // The transaction is over by now, so a close failure is reported without the words "nothing
  // loaded".
  if (!close_file(f, close_error) && ok) {
    error = close_error;
    ok = false;
  }
  if (ok)
    std::fprintf(out, "%ld record%s loaded into %s\n", loaded, loaded == 1 ? "" : "s",
                 file.c_str());
  return ok;
}

}  // namespace recman_tools

namespace recman_tools {

// Every record of from, in physical order, inserted into to in one transaction: the first
// record that to refuses stops the copy, and nothing is copied.
bool copy_command(const std::string& from, const std::string& to, std::FILE* out,
                  std::string& error) {
  // Checked before either file is opened, as the copy would otherwise read from the file it is
  // inserting into.
  if (same_file(from, to)) {
    error = from + " and " + to + " are the same file";
    return false;
  }
  recman::Engine engine;
  EngineFile source, target;
  FileStat stat;
  // Closes both files even when the first close fails. If both fail, why keeps the source's
  // reason.
  auto close_both = [&](std::string& why) {
    std::string target_why;
    bool closed = close_file(source, why);
    if (!close_file(target, target_why) && closed) {
      why = target_why;
      closed = false;
    }
    return closed;
  };
  // The Stat data is the target's, because the target decides which record lengths are acceptable.
  // Only the target needs a transaction, since the source is opened read-only.
  if (!open_file(source, engine, from, recman::kOpenReadOnly, error) ||
      !open_file(target, engine, to, recman::kOpenNormal, error) ||
      !stat_file(target, stat, error) || !begin_transaction(target, error)) {
    std::string ignored;
    close_both(ignored);
    return false;
  }
  std::vector<std::uint8_t> record(kMaxRecord);
  std::uint8_t key_area[kKeyArea] = {};
  int op = recman::kStepFirst;
  BulkInsert bulk{target};
  // A refusal of the records gathered so far comes before any fault found after them.
  auto inserted = [&] {
    if (bulk.flush()) return true;
    error = status_message(to, "Insert", bulk.status()) + " at record " +
            std::to_string(bulk.refused().number) + " of " + from;
    return false;
  };
  bool ok = true;
  // n numbers the source records from 1 and travels with each one as its RecordOrigin, so a
  // refusal in a later batch still names the right record.
  for (std::uint64_t n = 1;; ++n) {
    std::uint16_t length = kMaxRecord;
    std::int16_t status =
        engine.call(op, source.position, record.data(), &length, key_area, 0, kKeyArea);
    if (status == recman::kEndOfFile) break;
    if (status != recman::kSuccess) {
      if (inserted())
        error = status_message(from, op == recman::kStepFirst ? "Step First" : "Step Next", status);
      ok = false;
      break;
    }
    // op changes only after a successful read, so the message above can tell from it whether Step
    // First or Step Next failed.
    op = recman::kStepNext;
    if (std::string refusal = length_refusal(stat, length); !refusal.empty()) {
      if (inserted())
        error = to + ": record " + std::to_string(n) + " of " + from + " is " + refusal;
      ok = false;
      break;
    }
    if (!bulk.add(record.data(), length, RecordOrigin{n})) {
      inserted();
      ok = false;
      break;
    }
  }
  ok = ok && inserted();
  const auto copied = static_cast<long>(bulk.inserted());
  ok = end_transaction(target, ok, error);
  if (!ok) error += "; nothing copied";
  std::string close_error;
  if (!close_both(close_error) && ok) {
    error = close_error;
    ok = false;
  }
  if (ok)
    std::fprintf(out, "%ld record%s copied from %s into %s\n", copied, copied == 1 ? "" : "s",
                 from.c_str(), to.c_str());
  return ok;
}

}  // namespace recman_tools
