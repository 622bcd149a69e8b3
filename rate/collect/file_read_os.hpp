#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The platform's part of reading a --collect file: what a name or an opened
// file is, and its bytes a bounded piece at a time. The rules (what is
// refused, the messages, the size limit) are collect_file.cpp's.

enum class file_kind {
  regular,
  directory,
  fifo,
  character_device,
  block_device,
  socket,
  pipe,    // Windows: a named pipe, told only once opened
  device,  // Windows: a console or another device, likewise
  special,
};

struct file_status {
  std::string error;  // the system's reason it could not be asked; empty when it was
  file_kind kind = file_kind::special;
  std::uint64_t size = 0;  // regular files
  // Which file it is, however it was named (POSIX: device and inode;
  // Windows: volume serial and file index, of an opened file only); 0, 0
  // when not known.
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// Of a name, without opening it.
file_status os_file_status(const std::string& path);

// Which file a name is (volume and index, as status() tells them), asked
// without reading it: Windows opens it for its attributes alone, and never
// a name of its device namespace (\\.\). 0, 0 when it does not exist or
// the system cannot say.
file_status os_file_identity(const std::string& path);

// A file opened for reading, never waiting for a writer, closed with it.
class input_file {
 public:
  explicit input_file(const std::string& path);
  ~input_file();
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  // The system's reason it could not be opened or read; empty while it reads.
  const std::string& error() const { return error_; }

  // Of the file opened, which the name may no longer be.
  file_status status();

  // At most size bytes into to: how many, 0 at its end, -1 on an error.
  long long read(char* to, std::size_t size);

 private:
  std::intptr_t handle_ = -1;
  std::string error_;
};
