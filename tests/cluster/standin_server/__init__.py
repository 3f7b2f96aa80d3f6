"""A stand-in Kubernetes API server for tests: it stores objects and runs no workloads."""
