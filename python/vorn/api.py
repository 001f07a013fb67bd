"""vorn.open(): a folder's `_vorn.md` says what the folder is, a table
(`type: schema`) or a database (`type: database`), and open() returns the
matching handle."""

import os
from typing import Optional

from . import _native
from .database import Database, Target
from .errors import ConfigError, NotFoundError, folder_not_found, translated
from .table import PathLike, Table
from .validation import CONFIG_FILE


def kind_of(path: PathLike) -> Optional[str]:
    """"table" or "database" by what the folder's `_vorn.md` declares, or
    None when it declares neither. Raises NotFoundError when the folder or
    its `_vorn.md` does not exist."""
    folder = os.fspath(path)
    config = os.path.join(folder, CONFIG_FILE)
    if not os.path.isdir(folder):
        raise folder_not_found(folder)
    if not os.path.isfile(config):
        raise NotFoundError(f"{folder}: not a table folder or a database directory (it has no {CONFIG_FILE})", path=folder)
    with translated(path=config):
        parsed = _native.parse_file(config)
    if parsed["parse_errors"]:
        raise ConfigError(f"{config}: cannot be read: {'; '.join(parsed['parse_errors'])}", path=config)
    frontmatter = parsed["raw_frontmatter"]
    declared = frontmatter.get("type") if isinstance(frontmatter, dict) else None
    return {"schema": "table", "database": "database"}.get(declared) if isinstance(declared, str) else None


def open(path: PathLike) -> Target:  # noqa: A001 - vorn.open mirrors the built-in on purpose
    """Opens a table folder as a Table or a database directory as a Database,
    by what its `_vorn.md` declares (`type: schema` or `type: database`)."""
    kind = kind_of(path)
    if kind == "database":
        return Database(path)
    if kind == "table":
        return Table(path)
    config = os.path.join(os.fspath(path), CONFIG_FILE)
    raise ConfigError(f"{config}: 'type' must be 'schema' (a table) or 'database'", path=config)
