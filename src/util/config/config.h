// The configuration record: everything one installation is made of. The defaults file and
// the operator's overrides file are two YAML documents of this one schema, and the loaded
// record is the data of every manifest template.
//
// THE DESCRIPTION. Each record lists its members exactly once, in its describe() function,
// and everything that needs to walk a record (YAML decoding, the override merge, field
// access from templates, the JSON dump of tools/configdump) is a visitor over it:
//
//   template <class V, SameRecord<Component> R> void describe(V& v, R& r);
//
// R is the record type, const or not: describe(v, record) hands the visitor mutable
// members, describe(v, std::as_const(record)) hands it const ones, so read-only visitors
// need no const_cast. Find describe() by argument-dependent lookup (call it unqualified).
//
// A visitor provides two member function templates:
//
//   v.field(std::string_view goName, std::string_view yamlKey, M& member);
//     goName is the name templates use (".Cassandra.ReplicaCount"), yamlKey the key in
//     the YAML files ("replicaCount"; case-sensitive). M is one of:
//       std::string                            text
//       std::int64_t                           integer
//       bool                                   boolean
//       a named text type (NamedText<M>)       text with its own type name (TLSMode);
//                                              the text is in member.value
//       std::optional<T>                       T may be absent; absent is not the same as a
//                                              present "", 0 or false. T is text, integer,
//                                              boolean or a record
//       std::vector<T>                         T is text or a record
//       std::map<std::string, std::string>     an empty map and an absent one are the same
//       a record (Record<M>)                   nested record, always present
//
//   v.inline_record(std::string_view goName, M& member);
//     an embedded record without a key of its own: its YAML keys stand among those of
//     the embedding record, and templates reach its fields both directly on the
//     embedding record (.Cassandra.Enabled) and through goName, which is the embedded
//     record's type name (.Cassandra.Component.Enabled). Embedding nests
//     (CassandraRestore > CassandraBackup > Component). No record has an own field
//     whose name repeats one of a record it embeds, so promoted names never collide.
//
// Every record and named text type carries its Go-style type name in kTypeName
// ("main.Config"); messages that name a target type use it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/described.h"

namespace util {

// The description protocol's concepts, shared with the YAML decoder.
using yaml::NamedText;
using yaml::Record;
using yaml::SameRecord;

// TLS mode of a virtual host: text whose values the tool does not restrict, but a type of
// its own, so templates see it as something other than plain text.
struct TLSMode {
  static constexpr std::string_view kTypeName = "main.TLSMode";
  static constexpr bool kNamedText = true;
  std::string value;
  bool operator==(const TLSMode&) const = default;
};

using StringMap = std::map<std::string, std::string>;

struct OrganizationDefaults {
  static constexpr std::string_view kTypeName = "main.OrganizationDefaults";
  std::string KMSEncryptionKey;
  std::string KVMEncryptionKey;
  std::string ContractEncryptionKey;
  std::string AXHashSalt;
};
template <class V, SameRecord<OrganizationDefaults> R>
void describe(V& v, R& r) {
  v.field("KMSEncryptionKey", "kmsEncryptionKey", r.KMSEncryptionKey);
  v.field("KVMEncryptionKey", "kvmEncryptionKey", r.KVMEncryptionKey);
  v.field("ContractEncryptionKey", "contractEncryptionKey", r.ContractEncryptionKey);
  v.field("AXHashSalt", "axHashSalt", r.AXHashSalt);
}

struct EnvironmentDefaults {
  static constexpr std::string_view kTypeName = "main.EnvironmentDefaults";
  std::string KMSEncryptionKey;
  std::string KVMEncryptionKey;
  std::string CacheEncryptionKey;
};
template <class V, SameRecord<EnvironmentDefaults> R>
void describe(V& v, R& r) {
  v.field("KMSEncryptionKey", "kmsEncryptionKey", r.KMSEncryptionKey);
  v.field("KVMEncryptionKey", "kvmEncryptionKey", r.KVMEncryptionKey);
  v.field("CacheEncryptionKey", "cacheEncryptionKey", r.CacheEncryptionKey);
}

struct Defaults {
  static constexpr std::string_view kTypeName = "main.Defaults";
  util::OrganizationDefaults OrganizationDefaults;
  util::EnvironmentDefaults EnvironmentDefaults;
};
template <class V, SameRecord<Defaults> R>
void describe(V& v, R& r) {
  v.field("OrganizationDefaults", "org", r.OrganizationDefaults);
  v.field("EnvironmentDefaults", "env", r.EnvironmentDefaults);
}

struct K8sCluster {
  static constexpr std::string_view kTypeName = "main.K8sCluster";
  std::string Name;
  std::string Region;
};
template <class V, SameRecord<K8sCluster> R>
void describe(V& v, R& r) {
  v.field("Name", "name", r.Name);
  v.field("Region", "region", r.Region);
}

struct Plenx {
  static constexpr std::string_view kTypeName = "main.Plenx";
  std::string Region;
  std::string ProjectID;
  std::string ProjectIDRuntime;
  std::string WorkloadIdentityEnabled;
};
template <class V, SameRecord<Plenx> R>
void describe(V& v, R& r) {
  v.field("Region", "region", r.Region);
  v.field("ProjectID", "projectID", r.ProjectID);
  v.field("ProjectIDRuntime", "projectIDRuntime", r.ProjectIDRuntime);
  v.field("WorkloadIdentityEnabled", "workloadIdentityEnabled", r.WorkloadIdentityEnabled);
}

struct LocalObjectReference {
  static constexpr std::string_view kTypeName = "main.LocalObjectReference";
  std::string Name;
};
template <class V, SameRecord<LocalObjectReference> R>
void describe(V& v, R& r) {
  v.field("Name", "name", r.Name);
}

struct NodeSelector {
  static constexpr std::string_view kTypeName = "main.NodeSelector";
  bool RequiredForScheduling = false;
  StringMap ZelvanRuntime;
  StringMap ZelvanData;
};
template <class V, SameRecord<NodeSelector> R>
void describe(V& v, R& r) {
  v.field("RequiredForScheduling", "requiredForScheduling", r.RequiredForScheduling);
  v.field("ZelvanRuntime", "zelvanRuntime", r.ZelvanRuntime);
  v.field("ZelvanData", "zelvanData", r.ZelvanData);
}

struct HTTPProxy {
  static constexpr std::string_view kTypeName = "main.HTTPProxy";
  std::string Scheme;
  std::string Host;
  std::int64_t Port = 0;
  std::string Username;
  std::string Password;
};
template <class V, SameRecord<HTTPProxy> R>
void describe(V& v, R& r) {
  v.field("Scheme", "scheme", r.Scheme);
  v.field("Host", "host", r.Host);
  v.field("Port", "port", r.Port);
  v.field("Username", "username", r.Username);
  v.field("Password", "password", r.Password);
}

struct Virtualhost {
  static constexpr std::string_view kTypeName = "main.Virtualhost";
  std::string Name;
  std::string SSLSecret;
  std::string CaCertPath;
  std::string SSLCertPath;
  std::string SSLKeyPath;
  std::vector<std::string> AdditionalGateways;
  StringMap Selector;
  TLSMode TLSmode;
  std::optional<std::int64_t> ConnectTimeout;
  std::string MinTLSProtocolVersion;
  std::string MaxTLSProtocolVersion;
};
template <class V, SameRecord<Virtualhost> R>
void describe(V& v, R& r) {
  v.field("Name", "name", r.Name);
  v.field("SSLSecret", "sslSecret", r.SSLSecret);
  v.field("CaCertPath", "caCertPath", r.CaCertPath);
  v.field("SSLCertPath", "sslCertPath", r.SSLCertPath);
  v.field("SSLKeyPath", "sslKeyPath", r.SSLKeyPath);
  v.field("AdditionalGateways", "additionalGateways", r.AdditionalGateways);
  v.field("Selector", "selector", r.Selector);
  v.field("TLSmode", "tlsMode", r.TLSmode);
  v.field("ConnectTimeout", "connectTimeout", r.ConnectTimeout);
  v.field("MinTLSProtocolVersion", "minTLSProtocolVersion", r.MinTLSProtocolVersion);
  v.field("MaxTLSProtocolVersion", "maxTLSProtocolVersion", r.MaxTLSProtocolVersion);
}

struct ServiceAccountPaths {
  static constexpr std::string_view kTypeName = "main.ServiceAccountPaths";
  std::string Runtime;
  std::string Synchronizer;
  std::string UDCA;
};
template <class V, SameRecord<ServiceAccountPaths> R>
void describe(V& v, R& r) {
  v.field("Runtime", "runtime", r.Runtime);
  v.field("Synchronizer", "synchronizer", r.Synchronizer);
  v.field("UDCA", "udca", r.UDCA);
}

struct EncryptionSecret {
  static constexpr std::string_view kTypeName = "main.EncryptionSecret";
  std::string Name;
  std::string Key;
};
template <class V, SameRecord<EncryptionSecret> R>
void describe(V& v, R& r) {
  v.field("Name", "name", r.Name);
  v.field("Key", "key", r.Key);
}

struct Environment {
  static constexpr std::string_view kTypeName = "main.Environment";
  std::string Name;
  std::optional<std::int64_t> PollInterval;
  std::optional<util::HTTPProxy> HTTPProxy;
  util::ServiceAccountPaths ServiceAccountPaths;
  util::ServiceAccountPaths ServiceAccountSecretRefs;
  std::string JavaSecurityPolicyPath;
  std::string KMSEncryptionKey;
  std::string KVMEncryptionKey;
  std::string CacheEncryptionKey;
  std::string KMSEncryptionPath;
  std::string KVMEncryptionPath;
  std::string CacheEncryptionPath;
  std::optional<EncryptionSecret> KMSEncryptionSecret;
  std::optional<EncryptionSecret> KVMEncryptionSecret;
  std::optional<EncryptionSecret> CacheEncryptionSecret;
};
template <class V, SameRecord<Environment> R>
void describe(V& v, R& r) {
  v.field("Name", "name", r.Name);
  v.field("PollInterval", "pollInterval", r.PollInterval);
  v.field("HTTPProxy", "httpProxy", r.HTTPProxy);
  v.field("ServiceAccountPaths", "serviceAccountPaths", r.ServiceAccountPaths);
  v.field("ServiceAccountSecretRefs", "serviceAccountSecretRefs", r.ServiceAccountSecretRefs);
  v.field("JavaSecurityPolicyPath", "javaSecurityPolicyPath", r.JavaSecurityPolicyPath);
  v.field("KMSEncryptionKey", "kmsEncryptionKey", r.KMSEncryptionKey);
  v.field("KVMEncryptionKey", "kvmEncryptionKey", r.KVMEncryptionKey);
  v.field("CacheEncryptionKey", "cacheEncryptionKey", r.CacheEncryptionKey);
  v.field("KMSEncryptionPath", "kmsEncryptionPath", r.KMSEncryptionPath);
  v.field("KVMEncryptionPath", "kvmEncryptionPath", r.KVMEncryptionPath);
  v.field("CacheEncryptionPath", "cacheEncryptionPath", r.CacheEncryptionPath);
  v.field("KMSEncryptionSecret", "kmsEncryptionSecret", r.KMSEncryptionSecret);
  v.field("KVMEncryptionSecret", "kvmEncryptionSecret", r.KVMEncryptionSecret);
  v.field("CacheEncryptionSecret", "cacheEncryptionSecret", r.CacheEncryptionSecret);
}

struct Image {
  static constexpr std::string_view kTypeName = "main.Image";
  std::string URL;
  std::string Tag;
  std::string PullPolicy;
};
template <class V, SameRecord<Image> R>
void describe(V& v, R& r) {
  v.field("URL", "url", r.URL);
  v.field("Tag", "tag", r.Tag);
  v.field("PullPolicy", "pullPolicy", r.PullPolicy);
}

// Quantities stay text, in Kubernetes quantity notation as the operator wrote them.
struct Resource {
  static constexpr std::string_view kTypeName = "main.Resource";
  std::string CPU;
  std::string Memory;
};
template <class V, SameRecord<Resource> R>
void describe(V& v, R& r) {
  v.field("CPU", "cpu", r.CPU);
  v.field("Memory", "memory", r.Memory);
}

struct Resources {
  static constexpr std::string_view kTypeName = "main.Resources";
  Resource Requests;
  Resource Limits;
};
template <class V, SameRecord<Resources> R>
void describe(V& v, R& r) {
  v.field("Requests", "requests", r.Requests);
  v.field("Limits", "limits", r.Limits);
}

struct Probe {
  static constexpr std::string_view kTypeName = "main.Probe";
  std::int64_t TimeoutSeconds = 0;
  std::int64_t SuccessThreshold = 0;
  std::int64_t FailureThreshold = 0;
  std::int64_t PeriodSeconds = 0;
  std::int64_t InitialDelaySeconds = 0;
};
template <class V, SameRecord<Probe> R>
void describe(V& v, R& r) {
  v.field("TimeoutSeconds", "timeoutSeconds", r.TimeoutSeconds);
  v.field("SuccessThreshold", "successThreshold", r.SuccessThreshold);
  v.field("FailureThreshold", "failureThreshold", r.FailureThreshold);
  v.field("PeriodSeconds", "periodSeconds", r.PeriodSeconds);
  v.field("InitialDelaySeconds", "initialDelaySeconds", r.InitialDelaySeconds);
}

struct Storage {
  static constexpr std::string_view kTypeName = "main.Storage";
  std::optional<std::string> Class;
  std::optional<std::string> Capacity;
};
template <class V, SameRecord<Storage> R>
void describe(V& v, R& r) {
  v.field("Class", "storageclass", r.Class);
  v.field("Capacity", "capacity", r.Capacity);
}

// The settings every deployable component shares. Enabled is text, not a boolean: a YAML
// True arrives as "True", and the tool's own checks compare it ignoring case.
struct Component {
  static constexpr std::string_view kTypeName = "main.Component";
  std::string Enabled;
  std::int64_t ReplicaCountMin = 0;
  std::int64_t ReplicaCountMax = 0;
  std::string Revision;
  std::string ServiceAccountPath;
  std::string ServiceAccountRef;
  std::int64_t TargetCPUUtilizationPercentage = 0;
  std::int64_t TerminationGracePeriodSeconds = 0;
  util::Image Image;
  util::Resources Resources;
  Probe LivenessProbe;
  Probe ReadinessProbe;
  StringMap EnvVars;
  StringMap NodeSelector;
  std::optional<util::Storage> Storage;
  StringMap CwcAppend;
};
template <class V, SameRecord<Component> R>
void describe(V& v, R& r) {
  v.field("Enabled", "enabled", r.Enabled);
  v.field("ReplicaCountMin", "replicaCountMin", r.ReplicaCountMin);
  v.field("ReplicaCountMax", "replicaCountMax", r.ReplicaCountMax);
  v.field("Revision", "revision", r.Revision);
  v.field("ServiceAccountPath", "serviceAccountPath", r.ServiceAccountPath);
  v.field("ServiceAccountRef", "serviceAccountRef", r.ServiceAccountRef);
  v.field("TargetCPUUtilizationPercentage", "targetCPUUtilizationPercentage", r.TargetCPUUtilizationPercentage);
  v.field("TerminationGracePeriodSeconds", "terminationGracePeriodSeconds", r.TerminationGracePeriodSeconds);
  v.field("Image", "image", r.Image);
  v.field("Resources", "resources", r.Resources);
  v.field("LivenessProbe", "livenessProbe", r.LivenessProbe);
  v.field("ReadinessProbe", "readinessProbe", r.ReadinessProbe);
  v.field("EnvVars", "envVars", r.EnvVars);
  v.field("NodeSelector", "nodeSelector", r.NodeSelector);
  v.field("Storage", "storage", r.Storage);
  v.field("CwcAppend", "cwcAppend", r.CwcAppend);
}

struct ZelvanOperatorArgs {
  static constexpr std::string_view kTypeName = "main.ZelvanOperatorArgs";
  std::string Loglevel;
  std::optional<bool> EnableWebhooks;
  std::string EnableControllers;
};
template <class V, SameRecord<ZelvanOperatorArgs> R>
void describe(V& v, R& r) {
  v.field("Loglevel", "loglevel", r.Loglevel);
  v.field("EnableWebhooks", "enableWebhooks", r.EnableWebhooks);
  v.field("EnableControllers", "enableControllers", r.EnableControllers);
}

struct ZelvanOperator {
  static constexpr std::string_view kTypeName = "main.ZelvanOperator";
  util::Component Component;
  ZelvanOperatorArgs Args;
  util::Component Installer;
};
template <class V, SameRecord<ZelvanOperator> R>
void describe(V& v, R& r) {
  v.inline_record("Component", r.Component);
  v.field("Args", "args", r.Args);
  v.field("Installer", "installer", r.Installer);
}

struct ConnectAgent {
  static constexpr std::string_view kTypeName = "main.ConnectAgent";
  util::Component Component;
  std::string Server;
  std::string LogLevel;
  std::string LogVerbosity;
};
template <class V, SameRecord<ConnectAgent> R>
void describe(V& v, R& r) {
  v.inline_record("Component", r.Component);
  v.field("Server", "server", r.Server);
  v.field("LogLevel", "logLevel", r.LogLevel);
  v.field("LogVerbosity", "logVerbosity", r.LogVerbosity);
}

struct Auth {
  static constexpr std::string_view kTypeName = "main.Auth";
  std::string Username;
  std::string Password;
};
template <class V, SameRecord<Auth> R>
void describe(V& v, R& r) {
  v.field("Username", "username", r.Username);
  v.field("Password", "password", r.Password);
}

struct CassandraAuth {
  static constexpr std::string_view kTypeName = "main.CassandraAuth";
  std::string Secret;
  Auth Default;
  Auth Admin;
  Auth DDL;
  Auth DML;
  Auth JMX;
  Auth Jolokia;
  util::Image Image;
};
template <class V, SameRecord<CassandraAuth> R>
void describe(V& v, R& r) {
  v.field("Secret", "secret", r.Secret);
  v.field("Default", "default", r.Default);
  v.field("Admin", "admin", r.Admin);
  v.field("DDL", "ddl", r.DDL);
  v.field("DML", "dml", r.DML);
  v.field("JMX", "jmx", r.JMX);
  v.field("Jolokia", "jolokia", r.Jolokia);
  v.field("Image", "image", r.Image);
}

struct CassandraBackup {
  static constexpr std::string_view kTypeName = "main.CassandraBackup";
  util::Component Component;  // its Enabled switches backups on
  std::string Schedule;
  std::string DbStorageBucket;
  std::string CloudProvider;
  std::string KeyFile;
  std::string Server;
  std::string StorageDirectory;
};
template <class V, SameRecord<CassandraBackup> R>
void describe(V& v, R& r) {
  v.inline_record("Component", r.Component);
  v.field("Schedule", "schedule", r.Schedule);
  v.field("DbStorageBucket", "dbStorageBucket", r.DbStorageBucket);
  v.field("CloudProvider", "cloudProvider", r.CloudProvider);
  v.field("KeyFile", "keyFile", r.KeyFile);
  v.field("Server", "server", r.Server);
  v.field("StorageDirectory", "storageDirectory", r.StorageDirectory);
}

struct CassandraRestore {
  static constexpr std::string_view kTypeName = "main.CassandraRestore";
  util::CassandraBackup CassandraBackup;  // its Enabled switches the restore on
  std::string SnapshotTimestamp;
};
template <class V, SameRecord<CassandraRestore> R>
void describe(V& v, R& r) {
  v.inline_record("CassandraBackup", r.CassandraBackup);
  v.field("SnapshotTimestamp", "snapshotTimestamp", r.SnapshotTimestamp);
}

struct Cassandra {
  static constexpr std::string_view kTypeName = "main.Cassandra";
  util::Component Component;
  std::string SSLRootCAPath;
  std::string SSLCertPath;
  std::string SSLKeyPath;
  std::int64_t ReplicaCount = 0;
  std::int64_t Port = 0;
  CassandraAuth Auth;
  std::string MaxHeapSize;
  std::string HeapNewSize;
  std::string ClusterName;
  std::string Datacenter;
  std::string Rack;
  std::optional<std::string> MultiRegionSeedHost;
  std::optional<std::string> ExternalSeedHost;
  CassandraBackup Backup;
  CassandraRestore Restore;
  bool HostNetwork = false;
};
template <class V, SameRecord<Cassandra> R>
void describe(V& v, R& r) {
  v.inline_record("Component", r.Component);
  v.field("SSLRootCAPath", "sslRootCAPath", r.SSLRootCAPath);
  v.field("SSLCertPath", "sslCertPath", r.SSLCertPath);
  v.field("SSLKeyPath", "sslKeyPath", r.SSLKeyPath);
  v.field("ReplicaCount", "replicaCount", r.ReplicaCount);
  v.field("Port", "port", r.Port);
  v.field("Auth", "auth", r.Auth);
  v.field("MaxHeapSize", "maxHeapSize", r.MaxHeapSize);
  v.field("HeapNewSize", "heapNewSize", r.HeapNewSize);
  v.field("ClusterName", "clusterName", r.ClusterName);
  v.field("Datacenter", "datacenter", r.Datacenter);
  v.field("Rack", "rack", r.Rack);
  v.field("MultiRegionSeedHost", "multiRegionSeedHost", r.MultiRegionSeedHost);
  v.field("ExternalSeedHost", "externalSeedHost", r.ExternalSeedHost);
  v.field("Backup", "backup", r.Backup);
  v.field("Restore", "restore", r.Restore);
  v.field("HostNetwork", "hostNetwork", r.HostNetwork);
}

struct Prometheus {
  static constexpr std::string_view kTypeName = "main.Prometheus";
  util::Component Component;
  StringMap Args;
  std::int64_t ContainerPort = 0;
};
template <class V, SameRecord<Prometheus> R>
void describe(V& v, R& r) {
  v.inline_record("Component", r.Component);
  v.field("Args", "args", r.Args);
  v.field("ContainerPort", "containerPort", r.ContainerPort);
}

// The monitoring sidecar.
struct Mirelle {
  static constexpr std::string_view kTypeName = "main.Mirelle";
  util::Component Component;
  std::string MirelleAPIAddress;
  std::int64_t ContainerPort = 0;
};
template <class V, SameRecord<Mirelle> R>
void describe(V& v, R& r) {
  v.inline_record("Component", r.Component);
  v.field("MirelleAPIAddress", "mirelleApiAddress", r.MirelleAPIAddress);
  v.field("ContainerPort", "containerPort", r.ContainerPort);
}

struct Metrics {
  static constexpr std::string_view kTypeName = "main.Metrics";
  util::Component Component;
  util::Prometheus Prometheus;
  util::Mirelle Mirelle;
  util::Component Aggregator;
  util::Component Proxy;
  util::Component App;
  util::Component MirelleExporter;
};
template <class V, SameRecord<Metrics> R>
void describe(V& v, R& r) {
  v.inline_record("Component", r.Component);
  v.field("Prometheus", "prometheus", r.Prometheus);
  v.field("Mirelle", "mirelleSidecar", r.Mirelle);
  v.field("Aggregator", "aggregator", r.Aggregator);
  v.field("Proxy", "proxy", r.Proxy);
  v.field("App", "app", r.App);
  v.field("MirelleExporter", "mirelleExporter", r.MirelleExporter);
}

struct UDCA {
  static constexpr std::string_view kTypeName = "main.UDCA";
  util::Component Component;
  util::Component Fluentd;
};
template <class V, SameRecord<UDCA> R>
void describe(V& v, R& r) {
  v.inline_record("Component", r.Component);
  v.field("Fluentd", "fluentd", r.Fluentd);
}

// The root record. Loading forces ZelvanGroupID, ZelvanUserID, the three namespaces, the
// three datastore user names and RuntimeInstallDir to fixed values whatever the files say.
struct Config {
  static constexpr std::string_view kTypeName = "main.Config";
  util::OrganizationDefaults OrganizationDefaults;  // its keys stand at the top level of the file
  std::string ZelvanGroupID;
  std::string ZelvanUserID;
  std::string Namespace;
  util::K8sCluster K8sCluster;
  util::Plenx Plenx;
  std::optional<bool> ValidateServiceAccounts;
  std::string ContractProvider;
  std::string InstanceID;
  std::string Org;
  std::string Revision;
  std::vector<LocalObjectReference> ImagePullSecrets;
  util::NodeSelector NodeSelector;
  std::optional<util::HTTPProxy> HTTPProxy;
  std::vector<Virtualhost> Virtualhosts;
  std::vector<Environment> Environments;
  util::ZelvanOperator ZelvanOperator;
  Component Authz;
  util::ConnectAgent ConnectAgent;
  util::Cassandra Cassandra;
  Component KubeRBACProxy;
  Component Logger;
  Component MART;
  util::Metrics Metrics;
  Component Runtime;
  Component Synchronizer;
  util::UDCA UDCA;
  Component Watcher;
  Component CassandraUserSetup;
  Component RemoveDC;
  Component CassandraSchemaSetup;
  util::Defaults Defaults;
  std::string IstioNamespace;
  std::string CertManagerNamespace;
  std::string ZelvanControllerNamespace;
  std::optional<EncryptionSecret> KMSEncryptionSecret;
  std::optional<EncryptionSecret> KVMEncryptionSecret;
  std::string KMSEncryptionPath;
  std::string KVMEncryptionPath;
  std::string RuntimeInstallDir;
  std::string AXHashSaltSecret;
  // How many release records of each scope are kept; 0 writes none.
  std::optional<std::int64_t> HistoryMax;
};
template <class V, SameRecord<Config> R>
void describe(V& v, R& r) {
  v.inline_record("OrganizationDefaults", r.OrganizationDefaults);
  v.field("ZelvanGroupID", "zelvanGroupID", r.ZelvanGroupID);
  v.field("ZelvanUserID", "zelvanUserID", r.ZelvanUserID);
  v.field("Namespace", "namespace", r.Namespace);
  v.field("K8sCluster", "k8sCluster", r.K8sCluster);
  v.field("Plenx", "plenx", r.Plenx);
  v.field("ValidateServiceAccounts", "validateServiceAccounts", r.ValidateServiceAccounts);
  v.field("ContractProvider", "contractProvider", r.ContractProvider);
  v.field("InstanceID", "instanceID", r.InstanceID);
  v.field("Org", "org", r.Org);
  v.field("Revision", "revision", r.Revision);
  v.field("ImagePullSecrets", "imagePullSecrets", r.ImagePullSecrets);
  v.field("NodeSelector", "nodeSelector", r.NodeSelector);
  v.field("HTTPProxy", "httpProxy", r.HTTPProxy);
  v.field("Virtualhosts", "virtualhosts", r.Virtualhosts);
  v.field("Environments", "envs", r.Environments);
  v.field("ZelvanOperator", "zo", r.ZelvanOperator);
  v.field("Authz", "authz", r.Authz);
  v.field("ConnectAgent", "connectAgent", r.ConnectAgent);
  v.field("Cassandra", "cassandra", r.Cassandra);
  v.field("KubeRBACProxy", "kubeRBACProxy", r.KubeRBACProxy);
  v.field("Logger", "logger", r.Logger);
  v.field("MART", "mart", r.MART);
  v.field("Metrics", "metrics", r.Metrics);
  v.field("Runtime", "runtime", r.Runtime);
  v.field("Synchronizer", "synchronizer", r.Synchronizer);
  v.field("UDCA", "udca", r.UDCA);
  v.field("Watcher", "watcher", r.Watcher);
  v.field("CassandraUserSetup", "cassandraUserSetup", r.CassandraUserSetup);
  v.field("RemoveDC", "removeDc", r.RemoveDC);
  v.field("CassandraSchemaSetup", "cassandraSchemaSetup", r.CassandraSchemaSetup);
  v.field("Defaults", "defaults", r.Defaults);
  v.field("IstioNamespace", "istioNamespace", r.IstioNamespace);
  v.field("CertManagerNamespace", "certManagerNamespace", r.CertManagerNamespace);
  v.field("ZelvanControllerNamespace", "zelvanControllerNamespace", r.ZelvanControllerNamespace);
  v.field("KMSEncryptionSecret", "kmsEncryptionSecret", r.KMSEncryptionSecret);
  v.field("KVMEncryptionSecret", "kvmEncryptionSecret", r.KVMEncryptionSecret);
  v.field("KMSEncryptionPath", "kmsEncryptionPath", r.KMSEncryptionPath);
  v.field("KVMEncryptionPath", "kvmEncryptionPath", r.KVMEncryptionPath);
  v.field("RuntimeInstallDir", "runtimeInstallDir", r.RuntimeInstallDir);
  v.field("AXHashSaltSecret", "axHashSaltSecret", r.AXHashSaltSecret);
  v.field("HistoryMax", "historyMax", r.HistoryMax);
}

}  // namespace util
