#!/usr/bin/python3
"""A FUSE file system whose one file, velmora.ini, never answers a read: as a
network or FUSE file system that stops answering does. Its read creates the
file $HANGFS_MARK, then sleeps until the file system is ended.
Usage: hangfs.py MOUNTPOINT -f (python3-fuse; as root)"""

import errno
import os
import stat
import threading

import fuse

fuse.fuse_python_api = (0, 2)

NAME = "/velmora.ini"
TEXT = b"nVidWidth 640\r\n"


class HangFS(fuse.Fuse):
    def getattr(self, path):
        st = fuse.Stat()
        if path == "/":
            st.st_mode = stat.S_IFDIR | 0o755
            st.st_nlink = 2
        elif path == NAME:
            st.st_mode = stat.S_IFREG | 0o644
            st.st_nlink = 1
            st.st_size = len(TEXT)
        else:
            return -errno.ENOENT
        return st

    def readdir(self, path, offset):
        for name in (".", "..", NAME[1:]):
            yield fuse.Direntry(name)

    def open(self, path, flags):
        return 0 if path == NAME else -errno.ENOENT

    def read(self, path, size, offset):
        with open(os.environ["HANGFS_MARK"], "w"):
            pass
        threading.Event().wait()  # for ever
        return b""


if __name__ == "__main__":
    server = HangFS()
    server.parse(errex=1)
    server.main()
