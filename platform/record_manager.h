// Attaches the record manager to the Btrieve file layer: the presence test and the one
// call that stands where Btrieve's software interrupt stood.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The 28-byte Btrieve parameter block. On this 64-bit build its pointers are native
// pointers; the fields, their order and their meanings are those of the DOS block.
struct BtrieveParams {
  void* data;                 // data area, or nullptr
  std::uint16_t data_length;  // in: length given; out: length returned
  std::uint8_t* position_38;  // byte 38 of the position block
  std::uint8_t* position;     // byte 0 of the position block (128 bytes)
  std::uint16_t operation;
  void* key;                   // key area, or nullptr
  std::uint8_t key_length;     // always 255 from the layer
  std::uint8_t key_number;     // low 8 bits of the layer's key number
  std::uint16_t* status;       // where the status word goes
  std::uint16_t interface_id;  // 6176h
};

// True when the record manager is attached (always, unless a test detached it).
bool record_manager_present();

// Makes the record manager one that only reads and changes nothing on the disk
// (recman::Settings::read_only); before its first call, for the whole process.
void set_record_manager_read_only();

// Test seam: detach (false) or attach (true) the record manager.
void set_record_manager_present(bool present);

// Passes the block to the record manager, which writes the status word through
// params.status and the returned length into params.data_length before it returns.
// The file name of Open and Create is a DOS name and is mapped to the host here; a name
// that gives no host path (one with a drive letter, or longer than the key area) ends
// the call with status 11, invalid file name, before the record manager sees it.
void record_manager_call(BtrieveParams& params);

// The record manager's status in words ("file not found"), for messages.
const char* record_manager_status_text(int status);

// Why the last call failed, in the record manager's words, when it knows more than the
// status ("... is a classic file: convert it with ..."); empty otherwise.
std::string record_manager_reason();

// The host path that the call takes for the DOS name of a file (as Open and Create map
// it), absolute; empty when the name gives none.
std::string record_manager_file_path(const char* dos_name);

// The host path of the file that an Open of the DOS name uses (the name's own file, or the
// file of the common SQLite layout beside it); empty when Open would find none or refuse
// the name as ambiguous.
std::string record_manager_file_used(const char* dos_name);

// Test seam: the number of blocks passed to the record manager so far.
int record_manager_calls();

// Test seam: a function that sees every block as it comes in, before the record manager
// writes to it; nullptr removes it.
void set_record_manager_observer(void (*observer)(const BtrieveParams& params));

}  // namespace platform
