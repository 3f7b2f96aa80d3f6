// Shared libraries that only some commands need, opened at run time.
//
// Linking such a library would make every run of the tool load and relocate it (and all it
// depends on) before main. Instead, each one has a table: a struct with one function pointer
// per function the tool calls, typed from the library's own declaration and named like it,
// filled by one call that returns an error value. Call sites name the table:
//
//   #define FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   struct Foo {
//     DYNLOAD_TABLE(FOO_FUNCTIONS)
//   };
//   auto foo = dynload::Load<Foo>("libfoo.so.1");
//   if (!foo) return std::unexpected(foo.error());
//   foo->foo_open(...);
//
// A library stays loaded until exit.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "strfmt/error.h"

namespace dynload {

// An opened library; copies refer to the same one.
class Library {
 public:
  // Opens soname (or a path) with its symbols kept out of the global scope, so that what one
  // library pulls in (libcurl's TLS library, say) cannot resolve another one's names. Fails
  // with the loader's reason, which names the library.
  static errors::Result<Library> Open(const std::string& soname);

  // Points fn at the library's function name. Fails with "<soname> lacks <name>".
  template <class Fn>
    requires std::is_function_v<Fn>
  errors::Status Find(const char* name, Fn*& fn) const {
    auto address = find(name);
    if (!address) return std::unexpected(address.error());
    fn = reinterpret_cast<Fn*>(*address);
    return {};
  }

 private:
  Library(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  errors::Result<void*> find(const char* name) const;

  void* handle_;
  std::string soname_;
};

// The members of a table over the functions that LIST names (LIST(X) applies X to each
// name), and forEach(f), which calls f(name, member) for each of them.
#define DYNLOAD_MEMBER(name) decltype(&::name) name = nullptr;
#define DYNLOAD_VISIT(name) f(#name, name);
#define DYNLOAD_TABLE(LIST) \
  LIST(DYNLOAD_MEMBER)      \
  template <class F>        \
  void forEach(F&& f) {     \
    LIST(DYNLOAD_VISIT)     \
  }

// Opens soname and fills a Table (see DYNLOAD_TABLE) from it; fails when the library cannot
// be opened or lacks one of the functions.
template <class Table>
errors::Result<Table> Load(const std::string& soname) {
  auto lib = Library::Open(soname);
  if (!lib) return std::unexpected(lib.error());
  Table table;
  errors::Status st;
  table.forEach([&](const char* name, auto*& fn) {
    if (st) st = lib->Find(name, fn);
  });
  if (!st) return std::unexpected(st.error());
  return table;
}

// The table that open(soname) gives, made on the first call (thread-safe) and kept until exit:
// every later call gives the same table, or the same error again.
template <auto open, const char* soname>
auto Once() -> errors::Result<const typename std::invoke_result_t<decltype(open), const std::string&>::value_type*> {
  static const auto opened = open(soname);
  if (!opened) return std::unexpected(opened.error());
  return &*opened;
}

// The table that a pointer to one of its members belongs to.
template <class Member>
struct MemberOf;
template <class Table, class Fn>
struct MemberOf<Fn Table::*> {
  using type = Table;
};

// Releases an object through the table function that Release points to.
template <auto Release>
struct Deleter {
  const typename MemberOf<decltype(Release)>::type* table = nullptr;
  template <class T>
  void operator()(T* p) const {
    (table->*Release)(p);
  }
};

// Owns an object that the table function Release frees:
// dynload::Owned<EVP_PKEY, &Crypto::EVP_PKEY_free> key(raw, {crypto}).
template <class T, auto Release>
using Owned = std::unique_ptr<T, Deleter<Release>>;

}  // namespace dynload
