#include "tmpl/function_table.h"

#include <string>
#include <utility>

#include "tmpl/config_value.h"
#include "tmpl/described_record.h"
#include "tmpl/encoded_names.h"
#include "tmpl/serviceaccount.h"
#include "tmpl/tmpl_functions.h"
#include "util/tls/tls.h"

namespace tmpl {
namespace {

using gotemplate::Args;
using gotemplate::ParamType;
using gotemplate::Value;

Value text(std::string s) { return Value::String(std::move(s)); }

// A (text, error) result as the engine expects it.
errors::Result<Value> textResult(errors::Result<std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return text(std::move(*r));
}

const std::string& str(Args args, std::size_t i) { return args[i].AsString(); }

// loadFile takes a value of any kind: only a plain text counts as a path.
const std::string* pathArgument(const Value& v) {
  Value plain = v.boxed() ? v.Unboxed() : v;
  if (plain.kind() != Value::Kind::String || plain.TypeName() != "string") return nullptr;
  return &v.AsString();
}

}  // namespace

gotemplate::FuncMap FunctionTable(const util::Config* data) {
  using gotemplate::Define;
  const ParamType S = ParamType::String(), I = ParamType::Int(), B = ParamType::Bool();
  const ParamType config = ParamType::RecordPointer(std::string(util::Config::kTypeName));
  gotemplate::FuncMap f;

  Define(f, "add", {I, I}, false, [](Args a) -> errors::Result<Value> { return Value::Int(add(a[0].AsInt(), a[1].AsInt())); });
  Define(f, "makeBoolMap", {}, false, [](Args) -> errors::Result<Value> { return Value::BoolMap(makeBoolMap()); });
  Define(f, "addBoolMapEntry", {ParamType::BoolMap(), S}, false, [](Args a) -> errors::Result<Value> {
    return Value::Bool(addBoolMapEntry(a[0].AsBoolMap(), str(a, 1)));
  });
  Define(f, "base64EncodeString", {S}, false,
         [](Args a) -> errors::Result<Value> { return text(base64EncodeString(str(a, 0))); });
  Define(f, "loadFile", {S, ParamType::Any()}, true,
         [data](Args a) -> errors::Result<Value> { return textResult(loadFile(str(a, 0), pathArgument(a[1]), data)); });
  Define(f, "loadFileForSecret", {S}, true,
         [data](Args a) -> errors::Result<Value> { return textResult(loadFileForSecret(str(a, 0), data)); });
  Define(f, "generateSelfSignedCAAndCert", {S}, true, [](Args a) -> errors::Result<Value> {
    auto info = tls::NewSelfSignedCAAndCert(str(a, 0));
    if (!info) return std::unexpected(std::move(info.error()));
    return OwnedRecordValue(std::move(*info));
  });
  Define(f, "generateSelfSignedCert", {}, true, [](Args) -> errors::Result<Value> {
    auto info = tls::NewSelfSignedCert();
    if (!info) return std::unexpected(std::move(info.error()));
    return OwnedRecordValue(std::move(*info));
  });
  Define(f, "hyphenToUnderscoreUpper", {S}, false,
         [](Args a) -> errors::Result<Value> { return text(hyphenToUnderscoreUpper(str(a, 0))); });
  Define(f, "getCassandraServiceMinIndex", {config}, false,
         [](Args a) -> errors::Result<Value> { return Value::Int(getCassandraServiceMinIndex(ConfigFromValue(a[0]))); });
  Define(f, "toLower", {S}, false, [](Args a) -> errors::Result<Value> { return text(toLower(str(a, 0))); });
  Define(f, "toUpper", {S}, false, [](Args a) -> errors::Result<Value> { return text(toUpper(str(a, 0))); });
  Define(f, "validateEncryptionKey", {S, S}, true,
         [](Args a) -> errors::Result<Value> { return textResult(validateEncryptionKey(str(a, 0), str(a, 1))); });
  Define(f, "loadSynchronizerServiceAccount", {S, S, S, S, S, B}, true, [](Args a) -> errors::Result<Value> {
    return textResult(loadSynchronizerServiceAccount(str(a, 0), str(a, 1), str(a, 2), str(a, 3), str(a, 4), a[5].AsBool()));
  });
  Define(f, "loadMetricsServiceAccount", {S, S, B}, true, [](Args a) -> errors::Result<Value> {
    return textResult(loadMetricsServiceAccount(str(a, 0), str(a, 1), a[2].AsBool()));
  });
  Define(f, "loadLoggerServiceAccount", {S, S, B}, true, [](Args a) -> errors::Result<Value> {
    return textResult(loadLoggerServiceAccount(str(a, 0), str(a, 1), a[2].AsBool()));
  });
  Define(f, "loadUDCAServiceAccount", {S, S, S, S, S, B}, true, [](Args a) -> errors::Result<Value> {
    return textResult(loadUDCAServiceAccount(str(a, 0), str(a, 1), str(a, 2), str(a, 3), str(a, 4), a[5].AsBool()));
  });
  Define(f, "loadCassandraServiceAccount", {S}, true,
         [](Args a) -> errors::Result<Value> { return textResult(loadCassandraServiceAccount(str(a, 0))); });
  Define(f, "loadMartServiceAccount", {S}, true,
         [](Args a) -> errors::Result<Value> { return textResult(loadMartServiceAccount(str(a, 0))); });
  Define(f, "loadConnectAgentServiceAccount", {S, S, B}, true, [](Args a) -> errors::Result<Value> {
    return textResult(loadConnectAgentServiceAccount(str(a, 0), str(a, 1), a[2].AsBool()));
  });
  Define(f, "loadWatcherServiceAccount", {S, S, B}, true, [](Args a) -> errors::Result<Value> {
    return textResult(loadWatcherServiceAccount(str(a, 0), str(a, 1), a[2].AsBool()));
  });
  Define(f, "normalizeHostAlias", {S}, false,
         [](Args a) -> errors::Result<Value> { return text(normalizeHostAlias(str(a, 0))); });
  Define(f, "getHTTPProxyURL", {config}, true,
         [](Args a) -> errors::Result<Value> { return textResult(getHTTPProxyURL(ConfigFromValue(a[0]))); });
  Define(f, "indexOf", {S, S}, false,
         [](Args a) -> errors::Result<Value> { return Value::Int(indexOf(str(a, 0), str(a, 1))); });
  Define(f, "validateTLSProtocols", {S, S}, true,
         [](Args a) -> errors::Result<Value> { return textResult(validateTLSProtocols(str(a, 0), str(a, 1))); });
  Define(f, "istioTLSProtocolVersion", {S}, true,
         [](Args a) -> errors::Result<Value> { return textResult(istioTLSProtocolVersion(str(a, 0))); });
  Define(f, "OrgScopeEncodedName", {S}, false,
         [](Args a) -> errors::Result<Value> { return text(OrgScopeEncodedName(str(a, 0))); });
  Define(f, "EnvScopeEncodedName", {S, S}, false,
         [](Args a) -> errors::Result<Value> { return text(EnvScopeEncodedName(str(a, 0), str(a, 1))); });
  Define(f, "validateInstanceID", {S}, true,
         [](Args a) -> errors::Result<Value> { return textResult(validateInstanceID(str(a, 0))); });
  Define(f, "validateVersion", {S}, true,
         [](Args a) -> errors::Result<Value> { return textResult(validateVersion(str(a, 0))); });
  return f;
}

}  // namespace tmpl
