"""Writes what modernizr_runner.py found into docs/benchmarks.md: how many detects are true in
each program, and every detect that Chromium has and the shell lacks, with whose it is to fix
("ours": what the shell did about it; "the engine's": why the shell cannot). A detect missing
from WHY is listed as "unexplained", so that a change shows up in the next run.

  modernizr_table.py result.json docs/benchmarks.md "Chromium <version>" <WebKitGTK version>
"""
import datetime
import json
import sys

BEGIN = "<!-- modernizr table: written by scripts/benchmark.sh, do not edit -->"
END = "<!-- end of the modernizr table -->"

OURS, ENGINE = "ours", "the engine's"
NOT_IN_DEBIAN = "not in Debian 12's build of WebKitGTK"
NOT_IN_WEBKIT = "not in WebKitGTK"
WHY = {
    # What the shell turned on or brought (it shows up here only if that stopped working).
    "probe.storage": (OURS, "the engine's StorageAPI feature, turned on (gtk/engine_policy.cpp)"),
    "probe.storage.estimate": (OURS, "StorageAPIEstimate, turned on; the quota is the profile's"),
    "probe.storage.getDirectory": (OURS, "FileSystem, turned on; the files live in the profile"),
    "video.h264": (OURS, "GStreamer's gstreamer1.0-libav, installed and recommended by the .deb"),
    "audio.mp3": (OURS, "GStreamer's gstreamer1.0-libav, installed and recommended by the .deb"),
    "audio.m4a": (OURS, "GStreamer's gstreamer1.0-libav, installed and recommended by the .deb"),
    "probe.play.h264-aac": (OURS, "gstreamer1.0-libav, installed and recommended by the .deb"),
    "probe.mse.h264-aac": (OURS, "gstreamer1.0-libav, installed and recommended by the .deb"),
    "probe.play.mp3": (OURS, "gstreamer1.0-libav, installed and recommended by the .deb"),
    "probe.play.av1": (OURS, "gstreamer1.0-plugins-bad, installed and recommended by the .deb"),
    # The engine's.
    "datachannel": (ENGINE, NOT_IN_DEBIAN + " (WebRTC's peer connections are left out)"),
    "peerconnection": (ENGINE, NOT_IN_DEBIAN + " (WebRTC's peer connections are left out)"),
    "probe.RTCPeerConnection": (ENGINE, NOT_IN_DEBIAN + " (WebRTC's peer connections are left out)"),
    "probe.requestMediaKeySystemAccess": (ENGINE, NOT_IN_DEBIAN + " (no encrypted media)"),
    "publickeycredential": (ENGINE, NOT_IN_WEBKIT + " (WebAuthn is Apple's ports only)"),
    "probe.PublicKeyCredential": (ENGINE, NOT_IN_WEBKIT + " (WebAuthn is Apple's ports only)"),
    "probe.gpu": (ENGINE, "needs hardware: WebGPU is a preview in WebKitGTK and needs a GPU"),
    "probe.usb": (ENGINE, NOT_IN_WEBKIT + " (WebUSB)"),
    "probe.hid": (ENGINE, NOT_IN_WEBKIT + " (WebHID)"),
    "probe.serial": (ENGINE, NOT_IN_WEBKIT + " (Web Serial)"),
    "probe.bluetooth": (ENGINE, NOT_IN_WEBKIT + " (Web Bluetooth)"),
    "battery-api": (ENGINE, NOT_IN_WEBKIT + " (the Battery Status API was removed)"),
    "batteryapi": (ENGINE, NOT_IN_WEBKIT + " (the Battery Status API was removed)"),
    "customprotocolhandler": (ENGINE, NOT_IN_WEBKIT + " (registerProtocolHandler)"),
    "devicemotion": (ENGINE, NOT_IN_WEBKIT + " (motion events are Apple's mobile ports only)"),
    "deviceorientation": (ENGINE, NOT_IN_WEBKIT + " (orientation events are Apple's mobile "
                                                  "ports only)"),
    "effectivetype": (ENGINE, NOT_IN_WEBKIT + " (the Network Information API)"),
    "filesystem": (ENGINE, NOT_IN_WEBKIT + " (Chromium's old requestFileSystem; the standard "
                                           "origin-private file system is on)"),
    "quotamanagement": (ENGINE, NOT_IN_WEBKIT + " (Chromium's old webkitTemporaryStorage; "
                                                "navigator.storage is on)"),
    "inputsearchevent": (ENGINE, NOT_IN_WEBKIT + " (the input element's search event)"),
    "prefetch": (ENGINE, "an experiment in WebKitGTK (LinkPrefetch, \"testable\"): left off"),
    "pushmanager": (ENGINE, NOT_IN_WEBKIT + " (no push service behind the Push API)"),
    "speechrecognition": (ENGINE, NOT_IN_WEBKIT + " (no speech recogniser behind the API)"),
    "todataurlwebp": (ENGINE, NOT_IN_WEBKIT + " (canvas encodes no WebP)"),
    "vibrate": (ENGINE, NOT_IN_WEBKIT + " (navigator.vibrate), and needs hardware"),
    "video.hls": (ENGINE, NOT_IN_WEBKIT + " (no HLS for the video element)"),
}


def main():
    results_file, docs, chromium, webkit = sys.argv[1:5]
    results = json.load(open(results_file))
    names = {"shell": "the shell", "floor": "the engine alone (minimal_webkit)",
             "chromium": chromium}
    lines = [BEGIN, "",
             f"Measured {datetime.date.today().isoformat()} with WebKitGTK {webkit} (Debian 12) "
             f"and {chromium}, modernizr 3.13.1 with every one of its detects, and the page's own "
             "probes (`probe.*`). A detect with parts (`video.h264`) counts each part; the parts "
             "some detects list differ by program (`webglextensions.*`).", "",
             "| program | true | detects and parts reported |", "|---|---|---|"]
    for key, name in names.items():
        got = results.get(key)
        lines.append(f"| {name} | {sum(got.values()) if got else '-'} | "
                     f"{len(got) if got else 'no results'} |")
    shell, other = results.get("shell") or {}, results.get("chromium") or {}
    missing = sorted(k for k, v in other.items() if v and not shell.get(k))
    lines += ["", f"What {chromium} has and the shell lacks ({len(missing)}):", "",
              "| detect | whose | why |", "|---|---|---|"]
    for key in missing:
        whose, why = WHY.get(key, ("unexplained", "not looked into yet"))
        lines.append(f"| `{key}` | {whose} | {why} |")
    lines += ["", END]
    text = open(docs).read()
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        text = head + "\n".join(lines) + rest.split(END, 1)[1]
    else:
        text = text.rstrip("\n") + "\n\n" + "\n".join(lines) + "\n"
    open(docs, "w").write(text)


if __name__ == "__main__":
    main()
