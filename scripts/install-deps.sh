#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine (run as root).
set -eu
packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev
    # The loader tests' second toolchain: lld links clang's mingw-target DLLs, and llvm's
    # llvm-dlltool makes the import libraries that lld can delay-load from.
    lld llvm
    g++-mingw-w64-x86-64-posix wine64 xvfb xauth x11-utils
    # The Linux shell tests click and answer its dialog as a user would, over the X server, and
    # run the shell on Wayland too, in a headless weston; the close tests start a window manager.
    xdotool weston openbox
    # The permission tests run a notification service of their own on a private session bus.
    dbus-daemon
    googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev
    nodejs librsvg2-bin imagemagick python3-pefile
    # The Linux shell (preset linux): GTK 3 and WebKitGTK. Its tests run under Xvfb with xvfb-run.
    libgtk-3-dev libwebkit2gtk-4.1-dev
    # Spell checking: Enchant lists the dictionaries; its test types American English.
    libenchant-2-dev hunspell-en-us
    # Video and audio in the Linux shell: GStreamer's decoders for H.264, AAC and MP3 (libav),
    # the common containers (good) and AV1 and the rest (bad); the media test plays through them.
    gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    # The Linux package: cpack's DEB generator asks dpkg-shlibdeps (dpkg-dev) for the
    # dependencies and file for the binaries; its test validates the desktop entry and the
    # AppStream metainfo, and checks the package with lintian.
    dpkg-dev file desktop-file-utils appstream lintian
    # The Windows installer (makensis) and its Authenticode signing and test certificates.
    nsis osslsigncode openssl
    # The shell runs its web processes in WebKitGTK's sandbox, which needs bubblewrap and the
    # D-Bus proxy; named here as well, since the sandbox fails without them. They work as root
    # in the CI container too.
    bubblewrap xdg-dbus-proxy
    # The shell's own words in the user's language: xgettext makes the template from the
    # sources, msgfmt checks the translations and builds the catalogues, the desktop entry and the
    # AppStream metainfo. The tests run in the languages translated, whose locales are made below.
    gettext locales
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The locales the tests run in: a language's words show only where its locale exists.
for locale in de_DE fr_FR es_ES; do
    if ! grep -q "^${locale}.UTF-8 UTF-8" /etc/locale.gen; then
        echo "${locale}.UTF-8 UTF-8" >>/etc/locale.gen
        generate=1
    fi
    locale -a | grep -qix "${locale}.utf-\?8" || generate=1
done
if [ -n "${generate:-}" ]; then
    locale-gen
fi
