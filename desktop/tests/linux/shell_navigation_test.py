"""The real Linux shell under Xvfb: addresses of other schemes go to the desktop's handler from
the top document only, and the page stays where it was."""
import os
import shutil
import signal
import subprocess
import sys
import unittest

from shell_linux_test import Desktop, shell_window, wait_for

SHELL = ""
HERE = os.path.dirname(os.path.abspath(__file__))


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
            cls.window = wait_for(shell_window, "the shell's window")
            cls.page = page
        finally:
            cls.process.send_signal(signal.SIGTERM)
            cls.out, cls.err = cls.process.communicate(timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def test_a_top_level_mailto_goes_to_the_mail_handler_and_the_page_stays(self):
        self.assertIn("mailto:someone@example.com?subject=Hello", self.desktop.opened())
        self.assertEqual(self.report, {"marker": "still here", "address": "file://" + self.page})

    def test_a_frame_that_navigates_to_mailto_hands_nothing_over(self):
        self.assertNotIn("mailto:frame@example.com", self.desktop.opened())

    def test_stops_with_status_zero(self):
        self.assertEqual(self.process.returncode, 0, self.err)


if __name__ == "__main__":
    SHELL = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
