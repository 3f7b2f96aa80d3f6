"""The shipped templates rendered on the example overrides: what a client-side dry run prints
must be accepted by the API server (a server-side dry run) once `init` has registered the
custom resource definitions."""

import unittest

from harness import EndToEnd


class ManifestTest(EndToEnd):

    def server_accepts(self, printed_run):
        printed = self.assertPrinted(printed_run)
        check = self.cluster.kubectl("apply", "--dry-run=server", "-f", "-", input=printed_run.out)
        self.assertEqual(check.returncode, 0, f"{check.stderr}\n--- stream\n{printed_run.out}")
        self.assertEqual(check.stdout.count("(server dry run)"), len(printed), check.stdout)
        return printed

    def test_all_environments(self):
        self.start(initialized=True)
        run = self.zelvanctl("apply", "--all-envs", "--dry-run=client", "--print-yaml")
        self.assertSucceeded(run, stdout_empty=False)
        printed = self.server_accepts(run)
        self.assertEqual(sum(d["kind"] == "ZelvanEnvironment" for d in printed), 2)

    def test_every_component_template(self):
        # One selection per template of templates/; the init templates are applied for real by
        # the init tests.
        self.start(initialized=True)
        for flags in (["--org"], ["--all-envs"], ["--datastore"], ["--telemetry"], ["--settings", "virtualhosts"]):
            with self.subTest(flags=flags):
                run = self.zelvanctl("apply", "--dry-run=client", "--print-yaml", *flags)
                self.assertSucceeded(run, stdout_empty=False)
                self.server_accepts(run)

    def test_webhook_certificates_come_from_cert_manager(self):
        # The chain: a self-signed issuer signs the authority, whose issuer signs the serving
        # certificate that the controller mounts and from which caBundle is injected.
        self.start(presets=())
        run = self.zelvanctl("init", "--dry-run=client", "--print-yaml")
        self.assertSucceeded(run, stdout_empty=False)
        printed = self.assertPrinted(run)
        by_kind = {}
        for doc in printed:
            meta = doc["metadata"]
            by_kind[(doc["kind"], meta.get("namespace", ""), meta["name"])] = doc

        def issuer_of(cert):
            ref = cert["spec"]["issuerRef"]
            self.assertEqual((ref.get("group"), ref["kind"]), ("cert-manager.io", "Issuer"))
            issuer = by_kind.get(("Issuer", cert["metadata"]["namespace"], ref["name"]))
            self.assertIsNotNone(issuer, f"issuer {ref['name']} of {cert['metadata']['name']}")
            return issuer

        controller = by_kind[("Deployment", "zelvan-system", "zelvan-controller-manager")]
        mounted = {v["secret"]["secretName"] for v in controller["spec"]["template"]["spec"]["volumes"]}
        owned_secrets = {d["spec"]["secretName"] for d in printed if d["kind"] == "Certificate"}
        self.assertFalse({name for kind, _, name in by_kind if kind == "Secret"} & owned_secrets,
                         "cert-manager alone writes its certificates' secrets")
        for kind in ("MutatingWebhookConfiguration", "ValidatingWebhookConfiguration"):
            with self.subTest(kind=kind):
                [config] = [d for d in printed if d["kind"] == kind]
                ns, name = config["metadata"]["annotations"]["cert-manager.io/inject-ca-from"].split("/")
                serving = by_kind.get(("Certificate", ns, name))
                self.assertIsNotNone(serving, f"certificate {ns}/{name}")
                self.assertIn(serving["spec"]["secretName"], mounted)
                for hook in config["webhooks"]:
                    self.assertNotIn("caBundle", hook["clientConfig"])
                    service = hook["clientConfig"]["service"]
                    self.assertIn(f"{service['name']}.{service['namespace']}.svc", serving["spec"]["dnsNames"])
                ca_secret = issuer_of(serving)["spec"]["ca"]["secretName"]
                [authority] = [d for d in printed if d["kind"] == "Certificate" and d["spec"]["secretName"] == ca_secret
                               and d["metadata"]["namespace"] == ns]
                self.assertTrue(authority["spec"].get("isCA"))
                self.assertEqual(issuer_of(authority)["spec"], {"selfSigned": {}})


if __name__ == "__main__":
    unittest.main()
