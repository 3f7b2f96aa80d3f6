#include "tmpl/config_value.h"

#include "tmpl/described_record.h"

namespace tmpl {

gotemplate::Value ConfigValue(const util::Config& config) {
  return gotemplate::Value::Pointer(std::string(util::Config::kTypeName), recordValue(config, nullptr), nullptr, &config);
}

const util::Config* ConfigFromValue(const gotemplate::Value& v) {
  const gotemplate::Value* target = &v;
  if (v.kind() == gotemplate::Value::Kind::Pointer) {
    if (!v.AsPointer().target) return nullptr;
    target = v.AsPointer().target.get();
  }
  if (target->kind() != gotemplate::Value::Kind::Record) return nullptr;
  auto* described = dynamic_cast<const DescribedRecord<util::Config>*>(target->RecordPtr());
  return described ? &described->record() : nullptr;
}

}  // namespace tmpl
