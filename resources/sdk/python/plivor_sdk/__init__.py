"""The plivor plugin SDK: `from plivor_sdk import Plugin`. Standard library only (Python 3.11+)."""

from ._channel import RpcError
from .plugin import Plugin

__all__ = ["Plugin", "RpcError"]
