#!/usr/bin/env python3
"""Reads a release made by scripts/release back and checks it, for release_test.sh.

  check_release.py check DIR --id ID --publisher NAME --license TEXT --version VERSION
                   [--url URL] [--company-name]
      the folder holds exactly the installer, SHA256SUMS and the three manifests; the
      installer's header checksum is the one its bytes give; SHA256SUMS
      and InstallerSha256 are the installer's hash; each manifest is valid under winget's
      published 1.10.0 schema (the copies in winget_schemas/) and has the expected values,
      the version and names being the ones in the installer's own version resource, whose
      version (its texts and its fixed part, filled up with zeros) is VERSION;
  check_release.py get DIR FIELD
      prints one value of the installer manifest (Silent, SilentWithProgress, Log,
      AlreadyRunning, ProductCode, DisplayName, DisplayVersion, Publisher) for the test to
      try against the program.
"""
import argparse
import glob
import hashlib
import json
import os
import struct
import sys

import jsonschema
import yaml

from pe_checksum import stored_and_computed

SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "winget_schemas")
LOCALE = "en-US"

failures = []


def expect(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, expected {want!r}")


def version_string(image, key):
    """The value of key in the StringFileInfo of a PE image's version resource."""
    needle = (key + "\0").encode("utf-16-le")
    at = image.find(needle)
    if at < 0:
        return None
    at += len(needle)
    while image[at:at + 2] == b"\0\0":  # the value starts on a 32-bit boundary
        at += 2
    end = at
    while image[end:end + 2] != b"\0\0":
        end += 2
    return image[at:end].decode("utf-16-le")


def fixed_version(image):
    """The file version of the fixed part of a PE image's version resource, as a.b.c.d."""
    at = image.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", image, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def installer_path(folder):
    found = glob.glob(os.path.join(folder, "vessik-meter-setup-*.exe"))
    if len(found) != 1:
        sys.exit(f"FAIL: expected one installer in {folder}, found {found}")
    return found[0]


def load(path, kind):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    document = yaml.safe_load(text)
    with open(os.path.join(SCHEMAS, f"manifest.{kind}.1.10.0.json"), encoding="utf-8") as f:
        schema = json.load(f)
    for error in jsonschema.Draft7Validator(schema).iter_errors(document):
        failures.append(f"{os.path.basename(path)} against the {kind} schema: {error.message}")
    expect(f"{kind} ManifestType", document.get("ManifestType"), kind)
    expect(f"{kind} ManifestVersion", document.get("ManifestVersion"), "1.10.0")
    return document


def installer_manifest(folder):
    found = glob.glob(os.path.join(folder, "winget", "*.installer.yaml"))
    if len(found) != 1:
        sys.exit(f"FAIL: expected one installer manifest, found {found}")
    with open(found[0], encoding="utf-8") as f:
        return yaml.safe_load(f)


def check(args):
    installer = installer_path(args.dir)
    name = os.path.basename(installer)
    with open(installer, "rb") as f:
        image = f.read()
    sha256 = hashlib.sha256(image).hexdigest()
    version = version_string(image, "ProductVersion")
    product = version_string(image, "ProductName")
    expect("the version resource's ProductVersion", version, args.version)
    expect("the version resource's FileVersion", version_string(image, "FileVersion"), args.version)
    parts = args.version.split(".")
    expect("the version resource's fixed part", fixed_version(image),
           ".".join(parts + ["0"] * (4 - len(parts))))
    expect("the installer's name", name, f"vessik-meter-setup-{version}.exe")
    stored, computed = stored_and_computed(image)
    expect("the installer's header checksum", f"{stored:#010x}", f"{computed:#010x}")

    files = sorted(os.path.relpath(os.path.join(d, f), args.dir)
                   for d, _, fs in os.walk(args.dir) for f in fs)
    manifest = {
        "version": f"winget/{args.id}.yaml",
        "installer": f"winget/{args.id}.installer.yaml",
        "defaultLocale": f"winget/{args.id}.locale.{LOCALE}.yaml",
    }
    expect("the files", files, sorted([name, "SHA256SUMS", *manifest.values()]))
    with open(os.path.join(args.dir, "SHA256SUMS"), encoding="utf-8") as f:
        expect("SHA256SUMS", f.read(), f"{sha256}  {name}\n")
    if failures:
        return

    common = {"PackageIdentifier": args.id, "PackageVersion": version}
    v = load(os.path.join(args.dir, manifest["version"]), "version")
    i = load(os.path.join(args.dir, manifest["installer"]), "installer")
    d = load(os.path.join(args.dir, manifest["defaultLocale"]), "defaultLocale")
    for document, kind in ((v, "version"), (i, "installer"), (d, "defaultLocale")):
        for key, want in common.items():
            expect(f"{kind} {key}", document.get(key), want)
    expect("DefaultLocale", v.get("DefaultLocale"), LOCALE)

    expect("InstallerType", i.get("InstallerType"), "exe")
    expect("Scope", i.get("Scope"), "user")
    expect("InstallModes", i.get("InstallModes"), ["interactive", "silent", "silentWithProgress"])
    expect("InstallerSwitches", i.get("InstallerSwitches"),
           {"Silent": "-quiet", "SilentWithProgress": "-quiet", "Log": '-log "<LOGPATH>"'})
    expect("UpgradeBehavior", i.get("UpgradeBehavior"), "install")
    expect("ProductCode", i.get("ProductCode"), "VessikMeter")
    expect("ExpectedReturnCodes", i.get("ExpectedReturnCodes"),
           [{"InstallerReturnCode": 1618, "ReturnResponse": "installInProgress"}])
    expect("AppsAndFeaturesEntries", i.get("AppsAndFeaturesEntries"),
           [{"DisplayName": product, "Publisher": args.publisher, "DisplayVersion": version}])
    installers = i.get("Installers") or [{}]
    expect("one installer", len(installers), 1)
    expect("Architecture", installers[0].get("Architecture"), "x64")
    url = installers[0].get("InstallerUrl", "")
    if args.url is None:  # a placeholder that says it is one, and can lead nowhere
        expect("InstallerUrl is a placeholder", url.startswith("https://example.invalid/")
               and "placeholder" in url, True)
    else:
        expect("InstallerUrl", url, args.url)
    expect("InstallerSha256", str(installers[0].get("InstallerSha256")).lower(), sha256)

    expect("PackageLocale", d.get("PackageLocale"), LOCALE)
    expect("Publisher", d.get("Publisher"), args.publisher)
    expect("PackageName", d.get("PackageName"), "Vessik Meter")
    expect("PackageName is the version resource's ProductName", d.get("PackageName"), product)
    expect("License", d.get("License"), args.license)
    if args.company_name:
        expect("Publisher is the version resource's CompanyName", d.get("Publisher"),
               version_string(image, "CompanyName"))
    expect("ShortDescription given", bool(d.get("ShortDescription")), True)


def get(args):
    i = installer_manifest(args.dir)
    entry = (i.get("AppsAndFeaturesEntries") or [{}])[0]
    values = {
        **i.get("InstallerSwitches", {}),
        "AlreadyRunning": next((c["InstallerReturnCode"] for c in i.get("ExpectedReturnCodes", [])
                                if c.get("ReturnResponse") == "installInProgress"), None),
        "ProductCode": i.get("ProductCode"),
        **entry,
    }
    if values.get(args.field) is None:
        sys.exit(f"FAIL: the installer manifest has no {args.field}")
    print(values[args.field])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    c = sub.add_parser("check")
    c.add_argument("dir")
    for option in ("--id", "--publisher", "--license", "--version"):
        c.add_argument(option, required=True)
    c.add_argument("--url", help="without it, the address must be a placeholder")
    c.add_argument("--company-name", action="store_true",
                   help="the version resource names the publisher as its CompanyName too")
    g = sub.add_parser("get")
    g.add_argument("dir")
    g.add_argument("field")
    args = parser.parse_args()
    if args.mode == "get":
        get(args)
        return 0
    check(args)
    for text in failures:
        print(f"FAIL: {text}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
