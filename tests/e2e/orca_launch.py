# Runs Orca's own command-line entry with two changes for tests: it starts
# beside Orca instances of other sessions of this user (tests may run side
# by side), and its debug log is written line by line, so that a test can
# wait for what Orca spoke.
import builtins
import importlib.machinery
import importlib.util
import sys

loader = importlib.machinery.SourceFileLoader("orca_cli", "/usr/bin/orca")
spec = importlib.util.spec_from_loader("orca_cli", loader)
cli = importlib.util.module_from_spec(spec)
loader.exec_module(cli)
cli.otherOrcas = lambda: []
cli.open = lambda name, mode="r": builtins.open(name, mode, buffering=1)
sys.exit(cli.main())
