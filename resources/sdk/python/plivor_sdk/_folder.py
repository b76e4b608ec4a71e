"""What the SDK reads from the plugin's own folder: the manifest's tile ids and the locale catalogs."""

import json
import os
import stat

MAX_FILE_BYTES = 1_048_576


def read_json(path):
    """The JSON value of a regular file of at most 1 MiB; OSError or ValueError otherwise."""
    fd = os.open(path, os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0))
    with os.fdopen(fd, "rb") as f:
        info = os.fstat(f.fileno())
        if not stat.S_ISREG(info.st_mode):
            raise ValueError("%s is not a regular file" % path)
        data = f.read(MAX_FILE_BYTES + 1)
    if len(data) > MAX_FILE_BYTES:
        raise ValueError("%s is larger than %d bytes" % (path, MAX_FILE_BYTES))
    return json.loads(data)


def declared_tile_ids(plugin_dir):
    """The tile ids of plivor.json in file order (duplicates once), or None when unreadable."""
    try:
        manifest = read_json(os.path.join(plugin_dir, "plivor.json"))
    except (OSError, ValueError):
        return None
    tiles = manifest.get("tiles") if isinstance(manifest, dict) else None
    if not isinstance(tiles, list):
        return None
    ids = []
    for tile in tiles:
        if isinstance(tile, dict) and isinstance(tile.get("id"), str) and tile["id"] not in ids:
            ids.append(tile["id"])
    return ids


class Catalogs:
    """locales/<language>.json of the plugin folder: flat objects of strings, read once each."""

    def __init__(self, plugin_dir, warn):
        self._dir = os.path.join(plugin_dir, "locales")
        self._warn = warn
        self._loaded = {}

    def catalog(self, language):
        if language not in self._loaded:
            self._loaded[language] = self._read(language)
        return self._loaded[language]

    def _read(self, language):
        if not language or "/" in language or "\\" in language or language.startswith("."):
            return {}
        path = os.path.join(self._dir, language + ".json")
        try:
            value = read_json(path)
        except FileNotFoundError:
            return {}
        except (OSError, ValueError) as e:
            self._warn("locale file %s was ignored: %s" % (path, e))
            return {}
        if not isinstance(value, dict):
            self._warn("locale file %s was ignored: it must be one JSON object of strings" % path)
            return {}
        return {k: v for k, v in value.items() if isinstance(v, str)}

    def lookup(self, key, language):
        """The text of `key` in the language, its base language or English; None when missing."""
        chain = [language]
        if "-" in language:
            chain.append(language.split("-", 1)[0])
        chain.append("en")
        for code in chain:
            text = self.catalog(code).get(key)
            if text is not None:
                return text
        return None
