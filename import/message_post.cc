// Reading a mail file's text and posting it into GALMSG.DAT and GALMHS.DAT.
#include "import/message_post.h"

#include <cstring>

#include "import/batch.h"
#include "import/import_run.h"
#include "util/datetime.h"
#include "util/text.h"

namespace {

// The fixed part and the largest text that a mail file gives.
constexpr std::uint16_t kInsertBase = host::kMessageFixedLength + host::kMsgTextLimit;

// The number of text bytes in the message buffer before the first zero byte.
std::uint16_t body_length() {
  // Only 16384 bytes are read into a 32768-byte text area, so a zero always follows.
  return static_cast<std::uint16_t>(
      std::strlen(host::text_at(import_run.message_buffer, host::kMsgText)));
}

}  // namespace

void read_body() {
  std::uint8_t* buffer = import_run.message_buffer;
  std::memset(buffer, 0, host::kMessageLength);
  platform::file_read(import_run.mail_file, buffer + host::kMsgText, host::kMsgTextLimit);
  // CR LF becomes a blank and a CR, a lone LF a CR; a lone CR is already the line end
  // the text keeps.
  for (std::uint8_t* p = buffer + host::kMsgText; *p != 0; ++p) {
    if (*p == '\r') {
      if (p[1] == '\n') *p = ' ';
    } else if (*p == '\n') {
      *p = '\r';
    }
  }
}

void post_message() {
  ImportRun& run = import_run;
  std::uint8_t* message = run.message_buffer;
  const MailHeader& header = run.header;

  // The batch keeps the message and its gateway record for its transaction; the counters
  // advance in the run's copy, which the batch read when it opened.
  std::uint32_t number = host::get_le32(run.variables, host::kVblLastMessage) + 1;
  host::put_le32(run.variables, host::kVblLastMessage, number);
  host::put_le32(message, host::kMsgNumber, number);
  copy_field(host::text_at(message, host::kMsgDestination), header.destination,
             host::kMsgFieldWidth);
  copy_field(host::text_at(message, host::kMsgFromUser), header.from_user, host::kMsgFieldWidth);
  copy_field(host::text_at(message, host::kMsgToUser), header.to_user, host::kMsgFieldWidth);
  copy_field(host::text_at(message, host::kMsgSubject), header.subject, host::kMsgFieldWidth);
  host::put_le32(run.gateway_record, host::kGwNumber, number);
  host::put_le16(
      run.variables, host::kVblMessageCount,
      static_cast<std::uint16_t>(host::get_le16(run.variables, host::kVblMessageCount) + 1));
  host::put_le16(message, host::kMsgDate, packed_today());
  host::put_le16(message, host::kMsgTime, packed_now());
  host::put_le16(message, host::kMsgWord206, 0);
  host::put_le16(message, host::kMsgWord208, 0x0200);

  batch_post(message, static_cast<std::uint16_t>(kInsertBase + body_length()), run.gateway_record);
}
