#!/usr/bin/python3
# Renders the bytes a caller's terminal was sent on a terminal emulator
# (pyte) of the given size and prints its rows, right blanks removed, then
# "cursor X Y". The save and restore of the cursor (ESC [ s, ESC [ u) that
# the chat's colour preview uses are taken as ESC 7 and ESC 8 are.
#   render_screen.py COLUMNS ROWS FILE
import sys

import pyte


class Screen(pyte.Screen):
    def save_cursor_csi(self, *params):
        self.save_cursor()

    def restore_cursor_csi(self, *params):
        self.restore_cursor()


class Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, s="save_cursor_csi", u="restore_cursor_csi")


def main():
    cols, rows, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    screen = Screen(cols, rows)
    with open(path, "rb") as f:
        Stream(screen).feed(f.read())
    for row in screen.display:
        print(row.rstrip())
    print("cursor", screen.cursor.x, screen.cursor.y)


main()
