#include "cli/command.h"

#include <algorithm>
#include <iostream>

#include "strfmt/strfmt.h"

namespace cli {

Command::Command(std::string use, std::string shortText, std::string longText, Handler run)
    : use_(std::move(use)),
      short_(std::move(shortText)),
      long_(std::move(longText)),
      run_(std::move(run)),
      flags_(std::make_unique<FlagSet>()) {}

Command& Command::AddCommand(std::unique_ptr<Command> sub) {
  sub->parent_ = this;
  commands_.push_back(std::move(sub));
  return *commands_.back();
}

Flag& Command::declare(bool persistent, FlagType type, std::string name, std::string shorthand, std::string def,
                       std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = std::move(shorthand);
  f->type = type;
  if (type == FlagType::Bool) f->boolean = def == "true";
  else f->text = def;
  f->defValue = std::move(def);
  f->usage = std::move(usage);
  (persistent ? persistent_ : local_).push_back(f.get());
  ownFlags_.push_back(std::move(f));
  return *ownFlags_.back();
}

Flag& Command::AddTextFlag(std::string name, std::string shorthand, std::string def, std::string usage) {
  return declare(false, FlagType::Text, std::move(name), std::move(shorthand), std::move(def), std::move(usage));
}

Flag& Command::AddBoolFlag(std::string name, std::string shorthand, bool def, std::string usage) {
  return declare(false, FlagType::Bool, std::move(name), std::move(shorthand), def ? "true" : "false", std::move(usage));
}

Flag& Command::AddPersistentTextFlag(std::string name, std::string shorthand, std::string def, std::string usage) {
  return declare(true, FlagType::Text, std::move(name), std::move(shorthand), std::move(def), std::move(usage));
}

Flag& Command::AddPersistentBoolFlag(std::string name, std::string shorthand, bool def, std::string usage) {
  return declare(true, FlagType::Bool, std::move(name), std::move(shorthand), def ? "true" : "false", std::move(usage));
}

bool Command::MarkHidden(std::string_view name) {
  for (auto& f : ownFlags_)
    if (f->name == name) {
      f->hidden = true;
      return true;
    }
  return false;
}

FlagSet& Command::Flags() {
  // Rebuilt in place on every call so that references handed out earlier stay valid.
  *flags_ = FlagSet{};
  for (Flag* f : local_) flags_->Add(f);
  for (Flag* f : persistent_) flags_->Add(f);
  for (Command* p = parent_; p; p = p->parent_)
    for (Flag* f : p->persistent_)
      flags_->Add(f);
  if (!flags_->Lookup("help")) {
    if (!helpFlag_) {
      helpFlag_ = std::make_unique<Flag>();
      helpFlag_->name = "help";
      helpFlag_->type = FlagType::Bool;
      helpFlag_->defValue = "false";
      helpFlag_->usage = "help for " + Name();
      if (!flags_->LookupShorthand('h')) helpFlag_->shorthand = "h";
    }
    // The help flag sorts among the command's own flags, ahead of inherited ones for
    // shorthand look-up.
    FlagSet withHelp;
    for (Flag* f : local_) withHelp.Add(f);
    for (Flag* f : persistent_) withHelp.Add(f);
    withHelp.Add(helpFlag_.get());
    for (Flag* f : flags_->InOrder()) withHelp.Add(f);
    *flags_ = std::move(withHelp);
  }
  return *flags_;
}

errors::Result<std::string> Command::GetString(std::string_view name) {
  const Flag* f = Flags().Lookup(name);
  if (!f) return errors::Errorf("flag accessed but not defined: %s", name);
  if (f->type != FlagType::Text) return errors::Errorf("trying to get %s value of flag of type %s", "string", f->TypeName());
  return f->text;
}

errors::Result<std::vector<std::string>> Command::GetStrings(std::string_view name) {
  const Flag* f = Flags().Lookup(name);
  if (!f) return errors::Errorf("flag accessed but not defined: %s", name);
  if (f->type != FlagType::Text || !f->repeatable)
    return errors::Errorf("trying to get %s value of flag of type %s", "stringArray", f->TypeName());
  if (f->changed) return f->texts;
  if (f->defValue.empty()) return std::vector<std::string>{};
  return std::vector<std::string>{f->defValue};
}

errors::Result<bool> Command::GetBool(std::string_view name) {
  const Flag* f = Flags().Lookup(name);
  if (!f) return errors::Errorf("flag accessed but not defined: %s", name);
  if (f->type != FlagType::Bool) return errors::Errorf("trying to get %s value of flag of type %s", "bool", f->TypeName());
  return f->boolean;
}

std::string Command::Name() const {
  auto sp = use_.find(' ');
  return use_.substr(0, sp);
}

std::string Command::CommandPath() const {
  if (parent_) return parent_->CommandPath() + " " + Name();
  return Name();
}

void Command::SetOutput(std::ostream* out, std::ostream* err) {
  out_ = out;
  err_ = err;
}

std::ostream& Command::Out() {
  for (Command* c = this; c; c = c->parent_)
    if (c->out_) return *c->out_;
  return std::cout;
}

std::ostream& Command::Err() {
  for (Command* c = this; c; c = c->parent_)
    if (c->err_) return *c->err_;
  return std::cerr;
}

Command* Command::findNext(std::string_view word) const {
  for (auto& c : commands_)
    if (c->Name() == word) return c.get();
  return nullptr;
}

bool Command::isAvailable() const {
  if (parent_ && parent_->helpCommand_ == this) return false;
  if (Runnable()) return true;
  return std::any_of(commands_.begin(), commands_.end(), [](auto& c) { return c->isAvailable(); });
}

std::size_t Command::namePadding() const {
  constexpr std::size_t minimum = 11;
  std::size_t widest = 0;
  if (parent_)
    for (auto& c : parent_->commands_) widest = std::max(widest, c->Name().size());
  return std::max(minimum, widest);
}

FlagSet Command::localFlagsForHelp() {
  FlagSet all = Flags();
  FlagSet local;
  for (Flag* f : all.InOrder()) {
    bool inherited = false;
    for (Command* p = parent_; p && !inherited; p = p->parent_)
      inherited = std::find(p->persistent_.begin(), p->persistent_.end(), f) != p->persistent_.end();
    if (!inherited) local.Add(f);
  }
  return local;
}

FlagSet Command::inheritedFlagsForHelp() {
  FlagSet all = Flags();
  FlagSet local = localFlagsForHelp();
  FlagSet inherited;
  for (Flag* f : all.InOrder())
    if (!local.Lookup(f->name)) inherited.Add(f);
  return inherited;
}

std::string Command::UsageText() {
  std::string out = "Usage:";
  bool hasSubcommands = std::any_of(commands_.begin(), commands_.end(), [](auto& c) { return c->isAvailable(); });
  if (Runnable()) {
    std::string useLine = parent_ ? parent_->CommandPath() + " " + use_ : use_;
    if (Flags().HasVisible() && useLine.find("[flags]") == std::string::npos) useLine += " [flags]";
    out += "\n  " + useLine;
  }
  if (hasSubcommands) out += "\n  " + CommandPath() + " [command]";
  if (hasSubcommands) {
    out += "\n\nAvailable Commands:";
    std::vector<Command*> sorted;
    for (auto& c : commands_) sorted.push_back(c.get());
    std::stable_sort(sorted.begin(), sorted.end(), [](Command* a, Command* b) { return a->Name() < b->Name(); });
    for (Command* c : sorted) {
      if (!c->isAvailable() && c != helpCommand_) continue;
      std::string name = c->Name();
      name.resize(std::max(name.size(), c->namePadding()), ' ');
      out += "\n  " + name + " " + c->short_;
    }
  }
  FlagSet local = localFlagsForHelp();
  if (local.HasVisible()) out += "\n\nFlags:\n" + local.Usages();
  FlagSet inherited = inheritedFlagsForHelp();
  if (inherited.HasVisible()) out += "\n\nGlobal Flags:\n" + inherited.Usages();
  if (hasSubcommands)
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  out += "\n";
  return out;
}

std::string Command::HelpText() {
  std::string out;
  std::string text(strfmt::TrimRightSpace(long_.empty() ? short_ : long_));
  if (!text.empty()) out = text + "\n\n";
  if (Runnable() || !commands_.empty()) out += UsageText();
  return out;
}

}  // namespace cli
