# The folder of PREFIX where Debian's python3 looks for modules:
#   python3 site_packages.py PREFIX
# /usr: lib/python3/dist-packages; /usr/local: lib/python3.X/dist-packages
# (Debian's own schemes); any other prefix, ~/.local among them (the user's
# site-packages, which python3 reads without PYTHONPATH):
# lib/python3.X/site-packages.
import os
import sys
import sysconfig

prefix = os.path.abspath(os.path.expanduser(sys.argv[1]))
schemes = sysconfig.get_scheme_names()
if prefix == sys.base_prefix and "deb_system" in schemes:
    folder = sysconfig.get_path("platlib", "deb_system")
elif prefix == os.path.join(sys.base_prefix, "local") and "posix_local" in schemes:
    folder = sysconfig.get_path("platlib", "posix_local")
else:
    folder = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
print(folder, end="")
