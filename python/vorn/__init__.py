"""vorn: a folder of Markdown files as a small database."""

from . import _native

__all__ = ["_native"]
