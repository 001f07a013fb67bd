# Type stubs for the native module (what type checkers and editors see).
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

Row = Dict[str, Any]

class KernTableTransaction:
    def __init__(self, folder: str, operation: str) -> None: ...
    def backup(self, path: str) -> None: ...
    def record_create(self, path: str) -> None: ...
    def record_delete(self, path: str) -> None: ...
    def commit(self) -> None: ...
    def rollback(self) -> None: ...

class Query:
    table: str
    columns: List[str]
    where_clause: Optional[Union["Comparison", "BoolOp"]]
    order_by: List["OrderSpec"]
    limit: Optional[int]
    distinct: bool
    table_alias: Optional[str]
    joins: List["JoinInfo"]

class Comparison:
    column: str
    op: str
    value: Any

class BoolOp:
    op: str
    left: Union["Comparison", "BoolOp"]
    right: Union["Comparison", "BoolOp"]

class OrderSpec:
    column: str
    descending: bool
    def __init__(self, column: str, descending: bool = False) -> None: ...

class JoinInfo:
    join_type: str
    table: str
    alias: Optional[str]
    condition_sql: str

class InsertQuery:
    table: str
    columns: List[str]
    values: List[Any]

class UpdateQuery:
    table: str
    assignments: List[Tuple[str, Any]]
    where_clause: Optional[Union[Comparison, BoolOp]]

class DeleteQuery:
    table: str
    where_clause: Optional[Union[Comparison, BoolOp]]
    mode: str

class AlterRenameFieldQuery:
    table: str
    old_name: str
    new_name: str

class AlterDropFieldQuery:
    table: str
    field_name: str

class AlterMergeFieldsQuery:
    table: str
    sources: List[str]
    into: str

class CreateViewQuery:
    view_name: str
    columns: Optional[List[str]]
    query: str

class DropViewQuery:
    view_name: str

ParsedQuery = Union[
    Query, InsertQuery, UpdateQuery, DeleteQuery, AlterRenameFieldQuery, AlterDropFieldQuery,
    AlterMergeFieldsQuery, CreateViewQuery, DropViewQuery,
]

def parse_file(path: str, relative_to: Optional[str] = None, normalize: bool = False) -> Dict[str, Any]: ...
def normalize_heading(raw: str) -> str: ...
def load_schema(folder: str) -> Dict[str, Any]: ...
def validate_file(parsed_dict: Dict[str, Any], schema_folder: str) -> List[Dict[str, Any]]: ...
def load_table(folder: str) -> Tuple[Dict[str, Any], List[Row], List[str]]: ...
def parse_query(sql: str) -> ParsedQuery: ...
def execute_query_rows(sql: str, rows: Sequence[Row]) -> Tuple[List[Row], List[str]]: ...
def execute_query_folder(sql: str, folder: str) -> Tuple[List[Row], List[str]]: ...
def stamp_file(path: str, today: Optional[str] = None) -> Dict[str, bool]: ...
def atomic_write(path: str, content: str) -> None: ...
def recover_journal(folder: str) -> bool: ...
def rename_frontmatter_key_in_file(path: str, old_key: str, new_key: str) -> bool: ...
def drop_frontmatter_key_in_file(path: str, key: str) -> bool: ...
def rename_section_in_file(path: str, old_name: str, new_name: str, normalize: bool) -> bool: ...
def drop_section_in_file(path: str, name: str, normalize: bool) -> bool: ...
def merge_sections_in_file(path: str, sources: Sequence[str], into: str, normalize: bool) -> bool: ...
def update_schema(
    schema_path: str,
    rename_fm_old: Optional[str] = None,
    rename_fm_new: Optional[str] = None,
    drop_fm: Optional[str] = None,
    rename_sec_old: Optional[str] = None,
    rename_sec_new: Optional[str] = None,
    drop_sec: Optional[str] = None,
    merge_sources: Optional[Sequence[str]] = None,
    merge_into: Optional[str] = None,
) -> None: ...
def slugify(text: str, max_length: Optional[int] = None) -> str: ...
def regenerate_checksums(table_dir: str) -> int: ...
