// Owners of libyaml's parser and event structures, for every reader of libyaml's events.
#pragma once

#include <yaml.h>

namespace yaml {

class Parser {
 public:
  Parser() { yaml_parser_initialize(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser() { yaml_parser_delete(&parser_); }
  yaml_parser_t* operator->() { return &parser_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
};

// Owns one libyaml event for the length of a loop turn.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { reset(); }
  yaml_event_t* get() {
    reset();
    held_ = true;
    return &event_;
  }
  void reset() {
    if (held_) yaml_event_delete(&event_);
    held_ = false;
  }
  const yaml_event_t& operator*() const { return event_; }

 private:
  yaml_event_t event_{};
  bool held_ = false;
};

}  // namespace yaml
