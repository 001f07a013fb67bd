"""vorn: a folder of Markdown files as a small database.

    >>> import vorn
    >>> team = vorn.open("examples/team")
    >>> for row in team.query("SELECT name, role FROM people ORDER BY name"):
    ...     print(row["name"], row["role"])

`vorn.open()` returns a Database for a database directory and a Table for a
table folder. Queries return a Result; writes return paths or messages;
failures raise vorn.Error and its subclasses. The native module underneath
is `vorn._native`.
"""

from . import _native
from .api import open
from .database import Database, DeletePlan, ForeignKey, View
from .errors import (
    ConfigError,
    DocumentError,
    Error,
    NotFoundError,
    QueryError,
    QuerySyntaxError,
    SchemaError,
    StorageError,
    UsageError,
    WriteError,
)
from .findings import Finding
from .results import Result
from .table import Table

__version__ = "0.1.0"

__all__ = [
    "ConfigError",
    "Database",
    "DeletePlan",
    "DocumentError",
    "Error",
    "Finding",
    "ForeignKey",
    "NotFoundError",
    "QueryError",
    "QuerySyntaxError",
    "Result",
    "SchemaError",
    "StorageError",
    "Table",
    "UsageError",
    "View",
    "WriteError",
    "open",
]
