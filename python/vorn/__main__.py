"""`python -m vorn`: the same command line as `vorn`."""

import sys

from .cli import main

sys.exit(main())
