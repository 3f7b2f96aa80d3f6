// A growable text for documents read from a pipe, such as kubectl's listings. It grows by
// remapping pages rather than copying them, so reading a text of N bytes never holds much
// more than N bytes, and it asks for huge pages, which spare the page faults of a listing
// of a hundred megabytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace json {

class GrowingText {
 public:
  GrowingText() = default;
  explicit GrowingText(std::string_view text) { Append(text); }
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;
  ~GrowingText();

  void Append(std::string_view chunk);
  std::string_view View() const { return {data_ ? data_ : "", size_}; }
  std::size_t Size() const { return size_; }

 private:
  void reserve(std::size_t needed);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace json
