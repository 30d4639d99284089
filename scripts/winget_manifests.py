#!/usr/bin/env python3
"""The winget package manifests of a release (multi-file, ManifestVersion 1.10.0: version,
installer and defaultLocale), written by scripts/release.

  winget_manifests.py check [--publisher NAME] [--url URL] [--id ID] [--license TEXT]
      says what is wrong with the values given, before anything is built;
  winget_manifests.py write --values FILE --installer FILE --out DIR [--url URL] [--id ID]
                            [--license TEXT]
      writes the three files into DIR.

The version, the names and the product code come from the build (FILE, written by CMake
from the values the program is built with); the switches and the exit status are setup's
own (internal/flags, cmd/setup/single_instance.h), and the release test checks them against
the program.
"""
import argparse
import hashlib
import json
import os
import re
import sys

MANIFEST_VERSION = "1.10.0"
LOCALE = "en-US"
DEFAULT_ID = "VessikMeter.VessikMeter"
DEFAULT_LICENSE = "Proprietary"
SHORT_DESCRIPTION = ("A tray widget and a status-line command for Claude Code, installed for "
                     "the current user.")
SILENT_SWITCH = "-quiet"
LOG_SWITCH = '-log "<LOGPATH>"'
ALREADY_RUNNING_STATUS = 1618  # another setup holds the install folder

# The limits of the published schema for these fields.
_NAME_PART = r'[^.\s\\/:*?"<>|\x01-\x1f]{1,32}'
PACKAGE_ID = re.compile(rf"{_NAME_PART}(\.{_NAME_PART}){{1,7}}")
URL = re.compile(r"[Hh][Tt][Tt][Pp][Ss]?://.+")


def placeholder_url(version):
    """An address that says it is none: .invalid never resolves."""
    return ("https://example.invalid/placeholder-give-the-download-address-with--url/"
            f"vessik-meter-setup-{version}.exe")


def problems(publisher, url, package_id, license_text):
    """What is wrong with the values given (None: not given), one text each."""
    found = []
    if package_id is not None and (not PACKAGE_ID.fullmatch(package_id) or len(package_id) > 128):
        found.append(f"--id {package_id!r}: a package identifier is two to eight parts joined "
                     'by dots, each of 1 to 32 characters, none of them white space or \\/:*?"<>|')
    if url is not None and (not URL.fullmatch(url) or len(url) > 2048):
        found.append(f"--url {url!r}: an http:// or https:// address of at most 2048 characters")
    if license_text is not None and not 3 <= len(license_text) <= 512:
        found.append(f"--license {license_text!r}: 3 to 512 characters")
    if publisher is not None and not 2 <= len(publisher) <= 256:
        found.append(f"--publisher {publisher!r}: 2 to 256 characters")
    return found


def manifests(values, sha256, url, package_id, license_text):
    """The three manifests, file name to content, in the order winget documents the fields."""
    common = {"PackageIdentifier": package_id, "PackageVersion": values["version"]}
    tail = {"ManifestVersion": MANIFEST_VERSION}
    version = {**common, "DefaultLocale": LOCALE, "ManifestType": "version", **tail}
    installer = {
        **common,
        "InstallerType": "exe",
        "Scope": "user",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {
            "Silent": SILENT_SWITCH,
            "SilentWithProgress": SILENT_SWITCH,
            "Log": LOG_SWITCH,
        },
        "ExpectedReturnCodes": [
            {"InstallerReturnCode": ALREADY_RUNNING_STATUS, "ReturnResponse": "installInProgress"},
        ],
        "UpgradeBehavior": "install",
        "ProductCode": values["productCode"],
        "AppsAndFeaturesEntries": [{
            "DisplayName": values["productName"],
            "Publisher": values["publisher"],
            "DisplayVersion": values["version"],
        }],
        "Installers": [{
            "Architecture": "x64",
            "InstallerUrl": url,
            "InstallerSha256": sha256.upper(),
        }],
        "ManifestType": "installer",
        **tail,
    }
    locale = {
        **common,
        "PackageLocale": LOCALE,
        "Publisher": values["publisher"],
        "PackageName": values["productName"],
        "License": license_text,
        "ShortDescription": SHORT_DESCRIPTION,
        "ManifestType": "defaultLocale",
        **tail,
    }
    return {
        f"{package_id}.yaml": ("version", version),
        f"{package_id}.installer.yaml": ("installer", installer),
        f"{package_id}.locale.{LOCALE}.yaml": ("defaultLocale", locale),
    }


def render(kind, document):
    import yaml  # only writing needs it (python3-yaml)

    schema = f"https://aka.ms/winget-manifest.{kind}.{MANIFEST_VERSION}.schema.json"
    body = yaml.safe_dump(document, sort_keys=False, allow_unicode=True, width=1000)
    return f"# Written by scripts/release.\n# yaml-language-server: $schema={schema}\n\n{body}"


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["check", "write"])
    parser.add_argument("--publisher")
    parser.add_argument("--url")
    parser.add_argument("--id")
    parser.add_argument("--license")
    parser.add_argument("--values")
    parser.add_argument("--installer")
    parser.add_argument("--out")
    args = parser.parse_args()

    if args.mode == "check":
        found = problems(args.publisher, args.url, args.id, args.license)
    else:
        with open(args.values, encoding="utf-8") as f:
            values = json.load(f)
        args.url = args.url or placeholder_url(values["version"])
        args.id = args.id or DEFAULT_ID
        args.license = args.license or DEFAULT_LICENSE
        found = problems(values["publisher"], args.url, args.id, args.license)
    for text in found:
        print(f"release: {text}", file=sys.stderr)
    if found or args.mode == "check":
        return 2 if found else 0

    os.makedirs(args.out)
    written = manifests(values, file_sha256(args.installer), args.url, args.id, args.license)
    for name, (kind, document) in written.items():
        with open(os.path.join(args.out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(render(kind, document))
    return 0


if __name__ == "__main__":
    sys.exit(main())
