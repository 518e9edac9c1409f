"""The real Linux shell under Xvfb: addresses of other schemes go to the desktop's handler only
after a user's click on the page and a yes in the shell's dialog; a frame's or a script's request
hands nothing over, and the page stays where it was."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

from shell_linux_test import Desktop, shell_window, wait_for, x11

SHELL = ""
HERE = os.path.dirname(os.path.abspath(__file__))
MAIL = "mailto:someone@example.com?subject=Hello"
# Longer than the moment a new question's answers wait (core/answer_delay.hpp).
ANSWER_DELAY = 1.5


def shell_windows():
    """The ids of the mapped top-level windows titled "Quillmere": the shell's dialog, and the
    shell's window while its page has no title."""
    tree = x11("xwininfo", "-root", "-children")
    return re.findall(r'\s*(0x[0-9a-f]+) "Quillmere": \("quillmere" "Quillmere"\)', tree)


class OtherSchemes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        page = os.path.join(cls.desktop.root, "shell_navigation_page.html")
        shutil.copy(os.path.join(HERE, "shell_navigation_page.html"), page)
        cls.process = subprocess.Popen(
            [SHELL], env=cls.desktop.env(QUILLMERE_URL="file://" + page),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            cls.report = cls.desktop.page_report()
            cls.window = wait_for(lambda: shell_window("navigation page"), "the shell's window")
            cls.page = page
            cls.before_click = list(cls.desktop.opened())
            # A real click on the link (over the X server, as a user's), then Open in the
            # question that follows, by its mnemonic, once the question has been left alone for
            # the moment its answers wait (keys before that answer nothing).
            x11("xdotool", "mousemove", "--window", cls.window, "50", "50", "click", "1")
            dialog = wait_for(lambda: [w for w in shell_windows() if w != cls.window],
                              "the question")[0]
            x11("xdotool", "windowfocus", "--sync", dialog)
            time.sleep(ANSWER_DELAY)
            x11("xdotool", "key", "alt+o")
            wait_for(lambda: MAIL in cls.desktop.opened(), "the mail program")
            cls.after_click = list(cls.desktop.opened())
        finally:
            cls.process.send_signal(signal.SIGTERM)
            cls.out, cls.err = cls.process.communicate(timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def test_a_script_click_and_a_frame_hand_nothing_over_and_the_page_stays(self):
        self.assertEqual([a for a in self.before_click if a.startswith("mailto:")], [])
        self.assertEqual(self.report, {"marker": "still here", "address": "file://" + self.page})
        self.assertIn("Did not open the mailto: address in another program: no user action "
                      "asked for it", self.err)

    def test_a_users_click_reaches_the_mail_program_after_one_yes(self):
        self.assertEqual([a for a in self.after_click if a.startswith("mailto:")], [MAIL])

    def test_stops_with_status_zero(self):
        self.assertEqual(self.process.returncode, 0, self.err)


if __name__ == "__main__":
    SHELL = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
