"""Stored objects, the resource-version clock and the event log that watches read."""

import collections
import copy
import json
import os
import threading
import time


class Store:
    """Objects by (group, plural) and (namespace, name). Every change gets the next resource
    version and an event; `cond` is notified so that watches wake up."""

    def __init__(self, state_file=None, event_capacity=20000):
        self.cond = threading.Condition(threading.RLock())
        self._objects = {}
        self._rv = 0
        self._events = collections.deque(maxlen=event_capacity)
        self._state_file = state_file
        self._dirty = False
        self.closed = False
        if state_file:
            # Writing the file on every change would cost more than the change itself; a writer
            # thread catches up a few times a second and once more on close.
            threading.Thread(target=self._writer, daemon=True).start()

    @property
    def resource_version(self):
        with self.cond:
            return self._rv

    def get(self, key, namespace, name):
        with self.cond:
            obj = self._objects.get(key, {}).get((namespace or "", name))
            return copy.deepcopy(obj) if obj is not None else None

    def items(self, key, namespace=None):
        """Objects of one kind, all namespaces when namespace is None, ordered by namespace and name."""
        with self.cond:
            table = self._objects.get(key, {})
            found = [copy.deepcopy(o) for (ns, _), o in sorted(table.items())
                     if namespace is None or ns == namespace]
            return found, self._rv

    def keys(self):
        with self.cond:
            return list(self._objects)

    def put(self, key, obj, event_type):
        """Stores obj with a fresh resource version; returns the stored copy."""
        with self.cond:
            self._rv += 1
            stored = copy.deepcopy(obj)
            stored.setdefault("metadata", {})["resourceVersion"] = str(self._rv)
            meta = stored["metadata"]
            self._objects.setdefault(key, {})[(meta.get("namespace", ""), meta["name"])] = stored
            self._events.append((self._rv, key, event_type, stored))
            self._changed()
            return copy.deepcopy(stored)

    def remove(self, key, namespace, name):
        with self.cond:
            obj = self._objects.get(key, {}).pop((namespace or "", name), None)
            if obj is None:
                return None
            self._rv += 1
            gone = copy.deepcopy(obj)
            gone["metadata"]["resourceVersion"] = str(self._rv)
            self._events.append((self._rv, key, "DELETED", gone))
            self._changed()
            return copy.deepcopy(gone)

    def events_after(self, rv):
        """Events newer than rv, or None when the log no longer reaches back that far."""
        with self.cond:
            if self._events and self._events[0][0] > rv + 1 and len(self._events) == self._events.maxlen:
                return None
            return [e for e in self._events if e[0] > rv]

    def snapshot(self):
        with self.cond:
            return [copy.deepcopy(o) for key in sorted(self._objects) for _, o in sorted(self._objects[key].items())]

    def close(self):
        with self.cond:
            self.closed = True
            self.cond.notify_all()
        self.flush()

    def flush(self):
        """Writes the state file now if anything changed since the last write."""
        if not self._state_file:
            return
        with self.cond:
            if not self._dirty:
                return
            self._dirty = False
            doc = {"resourceVersion": self._rv, "items": self.snapshot()}
        tmp = self._state_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(doc, f, indent=1, sort_keys=True)
        os.replace(tmp, self._state_file)

    def _writer(self):
        while not self.closed:
            time.sleep(0.25)
            self.flush()

    def _changed(self):
        self._dirty = True
        self.cond.notify_all()
