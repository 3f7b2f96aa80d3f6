#include "release/rows.h"

#include <algorithm>
#include <map>
#include <utility>

#include "json/writer.h"
#include "strfmt/strfmt.h"

namespace release {
namespace {

constexpr std::string_view kSuperseded = "superseded";
// kubectl's tables: columns apart by three spaces, empty cells as "<none>".
constexpr std::size_t kColumnGap = 3;
constexpr std::string_view kNone = "<none>";
constexpr std::string_view kNoRevision = "-";

// One output entry: its fields in order, each a text or a number.
struct Field {
  std::string key;
  std::string value;
  bool number = false;
};
using Item = std::vector<Field>;

std::string jsonItems(const std::vector<Item>& items) {
  if (items.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += "  {\n";
    for (std::size_t f = 0; f < items[i].size(); ++f) {
      const Field& field = items[i][f];
      out += "    " + json::Quote(field.key) + ": " + (field.number ? field.value : QuoteData(field.value));
      out += f + 1 < items[i].size() ? ",\n" : "\n";
    }
    out += i + 1 < items.size() ? "  },\n" : "  }\n";
  }
  return out + "]\n";
}

// YAML reads a JSON string as a double-quoted scalar, so the same quoting serves both.
std::string yamlItems(const std::vector<Item>& items) {
  if (items.empty()) return "[]\n";
  std::string out;
  for (const Item& item : items) {
    for (std::size_t f = 0; f < item.size(); ++f) {
      out += f == 0 ? "- " : "  ";
      out += item[f].key + ": " + (item[f].number ? item[f].value : QuoteData(item[f].value)) + "\n";
    }
  }
  return out;
}

// A cell never breaks a table's line nor writes an escape sequence: a text with characters
// that are not printable is shown quoted.
std::string cell(std::string_view text) {
  if (text.empty()) return std::string(kNone);
  return DisplayText(text);
}

// Columns are as wide as their characters, not their bytes.
std::size_t runeCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += static_cast<std::size_t>(strfmt::DecodeRune(text, i).width)) ++n;
  return n;
}

std::string table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths(headers.size());
  auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], runeCount(row[c]));
  };
  measure(headers);
  for (const auto& row : rows) measure(row);
  std::string out;
  auto line = [&](const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t c = 0; c < row.size(); ++c) {
      text += row[c];
      if (c + 1 < row.size()) text.append(widths[c] - runeCount(row[c]) + kColumnGap, ' ');
    }
    // An empty last cell leaves no blanks behind.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  };
  line(headers);
  for (const auto& row : rows) line(row);
  return out;
}

std::string revisionText(std::int64_t revision) {
  return revision > 0 ? std::to_string(revision) : std::string(kNoRevision);
}

const Listed* newest(const std::vector<const Listed*>& entries) {
  const Listed* best = nullptr;
  for (const Listed* l : entries)
    if (!best || l->revision > best->revision) best = l;
  return best;
}

StatusRow rowOf(const Scope& scope, const Listed* last) {
  StatusRow row{scope, std::string(kNotInstalled)};
  if (!last) return row;
  row.revision = last->revision;
  if (!last->record) {
    row.status = kUnreadable;
    row.note = last->record.error().message;
    return row;
  }
  const Record& r = *last->record;
  row.status = StatusName(r.status);
  row.appliedAt = r.time;
  row.toolVersion = r.toolVersion;
  row.objects = r.objects.size();
  row.note = r.error;
  return row;
}

}  // namespace

std::string RemovalCommand(const Scope& scope) {
  if (scope.kind == ScopeKind::Env) return "zelvanctl apply --all-envs --prune";
  return {};
}

std::vector<StatusRow> StatusRows(std::span<const Scope> configured, const std::vector<Listed>& listed) {
  std::vector<StatusRow> rows;
  for (const Scope& s : configured) rows.push_back(rowOf(s, newest(OfScope(listed, s))));

  // Scopes that only records know of: the scope the record holds, or for a record that
  // cannot be read, the one its annotations name.
  std::vector<Scope> gone;
  for (const Listed& l : listed) {
    if (!l.record && !l.annotated) continue;
    const Scope& s = l.record ? l.record->scope : *l.annotated;
    if (std::find(configured.begin(), configured.end(), s) != configured.end()) continue;
    if (std::find(gone.begin(), gone.end(), s) == gone.end()) gone.push_back(s);
  }
  for (const Scope& s : gone) {
    StatusRow row = rowOf(s, newest(OfScope(listed, s)));
    std::string command = RemovalCommand(s);
    std::string note = std::string(kNotConfigured) + (command.empty() ? "" : "; remove with: " + command);
    row.note = row.note.empty() ? note : note + "; " + row.note;
    rows.push_back(std::move(row));
  }
  return rows;
}

const Record* LastDeployed(const Scope& scope, const std::vector<Listed>& listed) {
  const Listed* last = newest(OfScope(listed, scope));
  if (!last || !last->record || last->record->status != RecordStatus::Deployed) return nullptr;
  return &*last->record;
}

bool AnyFailed(std::span<const StatusRow> rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const StatusRow& r) { return r.status == "failed" || r.status == kUnreadable; });
}

std::vector<HistoryRow> HistoryRows(const Scope& scope, const std::vector<Listed>& listed) {
  std::vector<const Listed*> entries = OfScope(listed, scope);
  std::sort(entries.begin(), entries.end(), [](const Listed* a, const Listed* b) { return a->revision > b->revision; });
  std::vector<HistoryRow> rows;
  bool deployedSeen = false;
  for (const Listed* l : entries) {
    HistoryRow row;
    row.revision = l->revision;
    if (!l->record) {
      row.status = kUnreadable;
      row.note = l->record.error().message;
      rows.push_back(std::move(row));
      continue;
    }
    const Record& r = *l->record;
    if (r.status == RecordStatus::Failed) {
      row.status = StatusName(r.status);
    } else {
      row.status = deployedSeen ? kSuperseded : StatusName(r.status);
      deployedSeen = true;
    }
    row.time = r.time;
    row.toolVersion = r.toolVersion;
    row.description = r.description;
    row.objects = r.objects.size();
    row.configDigest = r.configDigest;
    row.note = r.error;
    rows.push_back(std::move(row));
  }
  return rows;
}

errors::Result<Format> ParseFormat(std::string_view text) {
  if (text.empty()) return Format::Table;
  if (text == "json") return Format::Json;
  if (text == "yaml") return Format::Yaml;
  return errors::Errorf("unknown output format %q: want json or yaml", text);
}

std::string FormatStatus(std::span<const StatusRow> rows, Format format, bool drift) {
  if (format == Format::Table) {
    std::vector<std::vector<std::string>> cells;
    bool notes = false;
    for (const StatusRow& r : rows) {
      notes = notes || !r.note.empty();
      cells.push_back({cell(Describe(r.scope)), revisionText(r.revision), cell(r.status), cell(r.appliedAt),
                       cell(r.toolVersion), r.objects ? std::to_string(*r.objects) : std::string(kNoRevision)});
      if (drift) cells.back().push_back(r.drift.empty() ? std::string(kNoRevision) : r.drift);
      cells.back().push_back(r.note.empty() ? std::string() : cell(r.note));
    }
    std::vector<std::string> headers{"SCOPE", "REVISION", "STATUS", "APPLIED", "VERSION", "OBJECTS"};
    if (drift) headers.push_back("DRIFT");
    headers.push_back("NOTE");
    if (!notes) {
      headers.pop_back();
      for (auto& c : cells) c.pop_back();
    }
    return table(headers, cells);
  }
  std::vector<Item> items;
  for (const StatusRow& r : rows) {
    items.push_back({{"scope", Describe(r.scope)},
                     {"kind", std::string(KindName(r.scope.kind))},
                     {"name", r.scope.name},
                     {"status", r.status},
                     {"revision", std::to_string(r.revision), true},
                     {"appliedAt", r.appliedAt},
                     {"toolVersion", r.toolVersion},
                     {"objects", r.objects ? std::to_string(*r.objects) : "null", true}});
    if (drift) items.back().push_back(r.drift.empty() ? Field{"drift", "null", true} : Field{"drift", r.drift});
    items.back().push_back({"note", r.note});
  }
  return format == Format::Json ? jsonItems(items) : yamlItems(items);
}

std::string FormatHistory(const Scope& scope, std::span<const HistoryRow> rows, Format format) {
  if (format == Format::Table) {
    std::vector<std::vector<std::string>> cells;
    bool notes = false;
    for (const HistoryRow& r : rows) {
      notes = notes || !r.note.empty();
      cells.push_back({revisionText(r.revision), cell(r.time), cell(r.status), cell(r.toolVersion),
                       r.objects ? std::to_string(*r.objects) : std::string(kNoRevision), cell(r.description),
                       r.note.empty() ? std::string() : cell(r.note)});
    }
    std::vector<std::string> headers{"REVISION", "APPLIED", "STATUS", "VERSION", "OBJECTS", "DESCRIPTION", "NOTE"};
    if (!notes) {
      headers.pop_back();
      for (auto& c : cells) c.pop_back();
    }
    return table(headers, cells);
  }
  std::vector<Item> items;
  for (const HistoryRow& r : rows) {
    items.push_back({{"scope", Describe(scope)},
                     {"revision", std::to_string(r.revision), true},
                     {"status", r.status},
                     {"appliedAt", r.time},
                     {"toolVersion", r.toolVersion},
                     {"description", r.description},
                     {"objects", r.objects ? std::to_string(*r.objects) : "null", true},
                     {"configDigest", r.configDigest},
                     {"note", r.note}});
  }
  return format == Format::Json ? jsonItems(items) : yamlItems(items);
}

}  // namespace release
