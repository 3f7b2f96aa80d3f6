#!/usr/bin/env python3
"""Differential check of configuration loading against the reference loader.

Generates defaults/overrides pairs (hand-written edge cases plus seeded random ones built
from the schema), loads each pair with build-<x>/tools/configdump/configdump and with
`zelref-render --dump-config`, and compares exit status, the parsed JSON dump, or the error
line. Cases listed in KNOWN_DIFFERENCES are expected to differ and are reported apart.

Dev tool, not part of the test suite:
  python3 tests/config/differential.py --configdump build-config/tools/configdump/configdump \
      [--reference /work/shared/reference/bin/zelref-render] [--random 150] [--seed 1] [--keep DIR]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Scalars as written in YAML, grouped by the field kind they are meant for. Every one of
# them loads the same way in both implementations.
TEXTS = ["abc", "true", "True", "yes", "1.10", "0x1F", "~", "null", "''", '"quoted"', "123", "2001-12-14",
         "a b", "'multi word'", "é", "'-'", "'#not a comment'", '"tab\\there"', "0o17", "on"]
INTS = ["0", "7", "-3", "0x1F", "017", "0b101", "+7", "1_000", "3.0", "1e3", "08", "0o17", "-0x10", "~",
        "9223372036854775807"]
BOOLS = ["true", "false", "yes", "no", "on", "off", "Y", "n", "TRUE", "False", "~"]
BAD_INTS = ["abc", "'3'", "[1]", "{a: 1}", "true", "1e400", "2001-12-14", "18446744073709551616"]
BAD_BOOLS = ["'true'", "1", "maybe", "[x]"]
BAD_TEXTS = ["[a]", "{a: b}"]

COMPONENT = {
    "enabled": "str", "replicaCountMin": "int", "replicaCountMax": "int", "revision": "str",
    "serviceAccountPath": "str", "serviceAccountRef": "str", "targetCPUUtilizationPercentage": "int",
    "terminationGracePeriodSeconds": "int",
    "image": {"url": "str", "tag": "str", "pullPolicy": "str"},
    "resources": {"requests": {"cpu": "str", "memory": "str"}, "limits": {"cpu": "str", "memory": "str"}},
    "livenessProbe": {k: "int" for k in ["timeoutSeconds", "successThreshold", "failureThreshold", "periodSeconds",
                                          "initialDelaySeconds"]},
    "envVars": "map", "nodeSelector": "map",
    "storage": ("opt", {"storageclass": ("opt", "str"), "capacity": ("opt", "str")}),
    "cwcAppend": "map",
}
COMPONENT["readinessProbe"] = COMPONENT["livenessProbe"]
HTTP_PROXY = {"scheme": "str", "host": "str", "port": "int", "username": "str", "password": "str"}
SECRET = {"name": "str", "key": "str"}
SA_PATHS = {"runtime": "str", "synchronizer": "str", "udca": "str"}
ENV = {
    "name": "str", "pollInterval": ("opt", "int"), "httpProxy": ("opt", HTTP_PROXY), "serviceAccountPaths": SA_PATHS,
    "serviceAccountSecretRefs": SA_PATHS, "javaSecurityPolicyPath": "str", "kmsEncryptionKey": "str",
    "kvmEncryptionKey": "str", "cacheEncryptionKey": "str", "kmsEncryptionPath": "str", "kvmEncryptionPath": "str",
    "cacheEncryptionPath": "str", "kmsEncryptionSecret": ("opt", SECRET), "kvmEncryptionSecret": ("opt", SECRET),
    "cacheEncryptionSecret": ("opt", SECRET),
}
VHOST = {
    "name": "str", "sslSecret": "str", "caCertPath": "str", "sslCertPath": "str", "sslKeyPath": "str",
    "additionalGateways": ("list", "str"), "selector": "map", "tlsMode": "str", "connectTimeout": ("opt", "int"),
    "minTLSProtocolVersion": "str", "maxTLSProtocolVersion": "str",
}
BACKUP = dict(COMPONENT, schedule="str", dbStorageBucket="str", cloudProvider="str", keyFile="str", server="str",
              storageDirectory="str")
AUTH = {"username": "str", "password": "str"}
CASSANDRA = dict(COMPONENT, sslRootCAPath="str", sslCertPath="str", sslKeyPath="str", replicaCount="int", port="int",
                 auth={"secret": "str", "default": AUTH, "admin": AUTH, "ddl": AUTH, "dml": AUTH, "jmx": AUTH,
                       "jolokia": AUTH, "image": COMPONENT["image"]},
                 maxHeapSize="str", heapNewSize="str", clusterName="str", datacenter="str", rack="str",
                 multiRegionSeedHost=("opt", "str"), externalSeedHost=("opt", "str"), backup=BACKUP,
                 restore=dict(BACKUP, snapshotTimestamp="str"), hostNetwork="bool")
METRICS = dict(COMPONENT, prometheus=dict(COMPONENT, args="map", containerPort="int"),
               mirelleSidecar=dict(COMPONENT, mirelleApiAddress="str", containerPort="int"),
               aggregator=COMPONENT, proxy=COMPONENT, app=COMPONENT, mirelleExporter=COMPONENT)
ORG = {"kmsEncryptionKey": "str", "kvmEncryptionKey": "str", "contractEncryptionKey": "str", "axHashSalt": "str"}
CONFIG = dict(
    ORG, zelvanGroupID="str", zelvanUserID="str", namespace="str", k8sCluster={"name": "str", "region": "str"},
    plenx={"region": "str", "projectID": "str", "projectIDRuntime": "str", "workloadIdentityEnabled": "str"},
    validateServiceAccounts=("opt", "bool"), contractProvider="str", instanceID="str", org="str", revision="str",
    imagePullSecrets=("list", {"name": "str"}),
    nodeSelector={"requiredForScheduling": "bool", "zelvanRuntime": "map", "zelvanData": "map"},
    httpProxy=("opt", HTTP_PROXY), virtualhosts=("list", VHOST), envs=("list", ENV),
    zo=dict(COMPONENT, args={"loglevel": "str", "enableWebhooks": ("opt", "bool"), "enableControllers": "str"},
            installer=COMPONENT),
    authz=COMPONENT, connectAgent=dict(COMPONENT, server="str", logLevel="str", logVerbosity="str"),
    cassandra=CASSANDRA, kubeRBACProxy=COMPONENT, logger=COMPONENT, mart=COMPONENT, metrics=METRICS,
    runtime=COMPONENT, synchronizer=COMPONENT, udca=dict(COMPONENT, fluentd=COMPONENT), watcher=COMPONENT,
    cassandraUserSetup=COMPONENT, removeDc=COMPONENT, cassandraSchemaSetup=COMPONENT,
    defaults={"org": ORG, "env": {"kmsEncryptionKey": "str", "kvmEncryptionKey": "str", "cacheEncryptionKey": "str"}},
    istioNamespace="str", certManagerNamespace="str", zelvanControllerNamespace="str",
    kmsEncryptionSecret=("opt", SECRET), kvmEncryptionSecret=("opt", SECRET), kmsEncryptionPath="str",
    kvmEncryptionPath="str", runtimeInstallDir="str", axHashSaltSecret="str")


class Gen:
    def __init__(self, rng, density, bad_rate):
        self.rng, self.density, self.bad_rate = rng, density, bad_rate

    def scalar(self, kind):
        bad = self.rng.random() < self.bad_rate
        table = {"str": (TEXTS, BAD_TEXTS), "int": (INTS, BAD_INTS), "bool": (BOOLS, BAD_BOOLS)}[kind]
        return self.rng.choice(table[1] if bad else table[0])

    def lines(self, schema, indent, depth=0):
        out = []
        keys = list(schema)
        self.rng.shuffle(keys)
        for key in keys:
            if self.rng.random() > self.density / (1 + depth):
                continue
            out += self.entry(key, schema[key], indent, depth)
        if self.rng.random() < 0.05:
            out.append(" " * indent + "unknownKey%d: {x: [1, 2]}" % self.rng.randrange(100))
        return out

    def entry(self, key, kind, indent, depth):
        pad = " " * indent
        if isinstance(kind, tuple) and kind[0] == "opt":
            if self.rng.random() < 0.25:
                return [pad + key + ": " + self.rng.choice(["~", "null", ""])]
            return self.entry(key, kind[1], indent, depth)
        if isinstance(kind, tuple) and kind[0] == "list":
            n = self.rng.choice([0, 1, 1, 2, 3])
            if n == 0:
                return [pad + key + ": []"]
            out = [pad + key + ":"]
            for _ in range(n):
                if kind[1] == "str":
                    out.append(pad + "  - " + self.scalar("str"))
                else:
                    body = self.lines(kind[1], indent + 4, depth + 1) or [pad + "    name: n%d" % self.rng.randrange(9)]
                    body[0] = pad + "  - " + body[0].lstrip()
                    out += body
            return out
        if isinstance(kind, dict):
            body = self.lines(kind, indent + 2, depth + 1)
            return [pad + key + ":"] + body if body else [pad + key + ": {}"]
        if kind == "map":
            n = self.rng.choice([1, 1, 2, 3])
            out = [pad + key + ":"]
            for i in range(n):
                out.append(pad + "  k%d: %s" % (self.rng.randrange(4), self.scalar("str")))
            return out
        return [pad + key + ": " + self.scalar(kind)]


def random_pairs(count, seed):
    rng = random.Random(seed)
    pairs = []
    for i in range(count):
        bad = 0.02 if i % 5 == 0 else 0.0
        g = Gen(rng, rng.choice([0.15, 0.3, 0.5]), bad)
        d = "\n".join(g.lines(CONFIG, 0)) + "\n"
        o = "\n".join(g.lines(CONFIG, 0)) + "\n" if rng.random() < 0.9 else ""
        pairs.append(("random-%03d" % i, d, o))
    return pairs


def handwritten():
    """Edge cases of the reading rules, the merge and the messages."""
    with open(os.path.join(HERE, "cases.json")) as f:
        return [(c["name"], c["defaults"], c["overrides"]) for c in json.load(f)]


def run(cmd, cwd, context):
    env = dict(os.environ, ZELREF_CONTEXT=context)
    p = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--configdump", required=True)
    ap.add_argument("--reference", default="/work/shared/reference/bin/zelref-render")
    ap.add_argument("--random", type=int, default=150)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep")
    args = ap.parse_args()
    with open(os.path.join(HERE, "known_differences.json")) as f:
        known = json.load(f)

    work = args.keep or tempfile.mkdtemp(prefix="config-diff-")
    os.makedirs(work, exist_ok=True)
    same = differ = expected = 0
    for name, defaults, overrides in handwritten() + random_pairs(args.random, args.seed):
        case = os.path.join(work, name)
        os.makedirs(case, exist_ok=True)
        files = ["--defaults", "values.yaml"]
        if defaults is not None:
            with open(os.path.join(case, "values.yaml"), "w") as f:
                f.write(defaults)
        if overrides is not None:
            with open(os.path.join(case, "overrides.yaml"), "w") as f:
                f.write(overrides)
        files += ["--overrides", "overrides.yaml"]
        context = "ctx-" + name
        mine = run([os.path.abspath(args.configdump)] + files, case, context)
        ref = run([args.reference] + files + ["--dump-config"], case, context)
        agree = mine[0] == ref[0] and mine[2] == ref[2]
        if agree and mine[0] == 0:
            agree = json.loads(mine[1]) == json.loads(ref[1])
        if agree:
            same += 1
            if name in known:
                print("AGREES though listed as a difference: %s" % name)
            continue
        if name in known:
            expected += 1
            continue
        differ += 1
        print("=== %s (in %s)" % (name, case))
        print("mine: status %d\n%s" % (mine[0], mine[2][-600:]))
        print("reference: status %d\n%s" % (ref[0], ref[2][-600:]))
        if mine[0] == 0 and ref[0] == 0:
            a, b = json.loads(mine[1]), json.loads(ref[1])
            for line in describe_diff(a, b, ""):
                print("  " + line)
    print("%d cases agree, %d differ as listed, %d differ unexpectedly" % (same, expected, differ))
    if not args.keep:
        shutil.rmtree(work)
    return 1 if differ else 0


def describe_diff(a, b, path):
    if type(a) != type(b) or not isinstance(a, (dict, list)):
        if a != b:
            yield "%s: mine %r, reference %r" % (path or "/", a, b)
        return
    if isinstance(a, dict):
        for k in a:
            yield from describe_diff(a[k], b.get(k), path + "/" + k)
    else:
        if len(a) != len(b):
            yield "%s: mine %d elements, reference %d" % (path, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            yield from describe_diff(x, y, "%s/%d" % (path, i))


if __name__ == "__main__":
    sys.exit(main())
