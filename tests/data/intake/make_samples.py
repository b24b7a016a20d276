#!/usr/bin/env python3
"""Writes the sample scenes of the import tests into this folder.

maxwell/*.mxs: scenes in the text form of the stand-in scene probe
(tests/support/sceneparser/maxwellprobe.cpp), one directive a line; "$SCENEDIR" stands for the
folder the test puts the scene in.

indigo/: scenes (.igs) in the XML form of the stand-in Indigo console
(tests/support/indigoconsole/main.cpp), packed scenes (.pigs, zips as that stand-in
writes them), the files they name, and render queues (.igq), also broken ones. The
tests copy the whole folder.

Nothing here comes from a renderer: the samples only have to drive our stand-ins.
Run it again after changing a sample; the files are kept in the repository.
"""
import os
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

MAXWELL = {
    # The scene of the whole imports: three cameras, a texture beside the scene and
    # one elsewhere, an output image in a folder below the scene's.
    "scene": [
        "camera Front 1920x1080",
        "camera Side Cam 800x600",
        "camera Top 640x480",
        "active Front",
        "sl 15",
        "version 4.2",
        "gpu 0",
        "output $SCENEDIR/renders/shot.png",
        "texture $SCENEDIR/wood.png",
        "texture $SCENEDIR/../maps/metal.jpg",
    ],
    # Reply lines as the client splits and lower-cases them.
    "reply_pieces": [
        "reply cam|Camera01|x",
        "reply CAM|Top",
        "reply camres_camera01|1920x1080",
        "reply camres_top|800x600",
        "reply version|3.2.1",
        "reply gpu|true",
        "reply SL|7.5",
        "reply xres|640",
        "reply rendercmds|-a|-b",
        "reply no bar here",
        "reply tex|$SCENEDIR/Wood.PNG",
        "reply TEX|$SCENEDIR/wood.png",
        "reply tex|$SCENEDIR/other/wood.png",
    ],
    # The probe could not read the scene after a few lines.
    "reply_error": [
        "reply cam|Camera01",
        "reply sl|12.5",
        "reply Error",
        "reply cam|Camera02",
    ],
    # Two findings in one box: no "success" line and an old Maxwell.
    "no_success": [
        "camera Cam 800x600",
        "extensions 0",
        "no-success",
    ],
    # Standard error comes first; a NUL ends what a stream says.
    "streams": [
        "camera Out 100x100",
        "nul",
        "camera AfterNul 1x1",
        "stderr",
        "camera Err 200x200",
    ],
    "crlf": ["line-end crlf", "camera Cam 320x240", "sl 4"],
    "cr": ["line-end cr", "camera Cam 320x240", "sl 4"],
    # A scene saved on Windows: its texture lies beside it under the same name.
    "windows_texture": [
        "camera Cam 640x480",
        "sl 10",
        "texture C:\\Maps\\Wood.JPG",
    ],
    # Six cameras of one name in different cases, one with a character the farm
    # refuses, one with every character it takes, and an error of the probe.
    "camera_names": [
        "camera Cam 1x1",
        "camera cam 1x1",
        "camera CAM 1x1",
        "camera cAm 1x1",
        "camera caM 1x1",
        "camera CAm 1x1",
        "camera Cam#1 1x1",
        "camera Cam (1)+ 1x1",
        "err Light setup unknown",
    ],
    # Textures that are nowhere: a Windows path, a path elsewhere, one that climbs out.
    "missing_textures": [
        "camera Cam 640x480",
        "sl 10",
        "version 4.2",
        "texture C:\\Maps\\Wood.JPG",
        "texture /nowhere/maps/Stone.png",
        "texture ../x.jpg",
    ],
    # Missing textures that must never get a placeholder.
    "hostile_textures": [
        "camera Cam 640x480",
        "texture ..",
        "texture maps/",
        "texture $SCENEDIR/link.png",
    ],
    # The probe dies half way: the texture after it never arrives.
    "crash": [
        "camera Cam 640x480",
        "texture $SCENEDIR/wood.png",
        "crash",
        "texture $SCENEDIR/lost.png",
    ],
    "hang": ["camera Cam 640x480", "hang"],
}


# name: (files the scene names, pack behaviour, unpack behaviour)
INDIGO_SCENES = {
    "forest": (["maps/bark.jpg", "leaves.png"], None, None),
    "a": (["maps/bark.jpg"], None, None),
    "c": (["leaves.png"], None, None),
    "missing": (["maps/bark.jpg", "maps/Moss.JPG", "../outside.jpg", "nofolder/x.png"], None, None),
    "error": (["maps/Moss.JPG"], "error-code", None),
    "nothing": (["leaves.png"], "write-nothing", None),
    "hang": ([], "hang", None),
    "shout": (["maps/Moss.JPG"], "shout", None),
    "crlf": (["maps/Moss.JPG"], "crlf", None),
}

# Packed scenes: name: (scene name inside, files, unpack behaviour)
INDIGO_PACKED = {
    "forest": (["maps/bark.jpg", "leaves.png"], None),
    "b": (["b_wood.jpg"], None),
    "slow": (["slow_%d.jpg" % i for i in range(1, 6)], "slow"),
    "renamed": (["leaves.png"], "other-name"),
    "hangunpack": ([], "hang"),
    "empty": ([], "nothing"),
}

# The files the scenes name, with some bytes of their own.
INDIGO_FILES = ["maps/bark.jpg", "leaves.png", "b_wood.jpg"] + ["slow_%d.jpg" % i for i in range(1, 6)]


def scene_xml(files, pack=None, unpack=None):
    root = ET.Element("scene")
    for name in files:
        ET.SubElement(root, "file").text = name
    if pack or unpack:
        standin = ET.SubElement(root, "standin")
        if pack:
            standin.set("pack", pack)
        if unpack:
            standin.set("unpack", unpack)
    ET.indent(root)
    return ET.tostring(root, encoding="utf-8", xml_declaration=True) + b"\n"


def queue_xml(paths, root_name="render_queue"):
    root = ET.Element(root_name)
    for path in paths:
        entry = ET.SubElement(root, "queue_item")
        ET.SubElement(entry, "status").text = "waiting"
        if path is not None:
            ET.SubElement(entry, "scene_path").text = path
    ET.indent(root)
    return ET.tostring(root, encoding="utf-8", xml_declaration=True) + b"\n"


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_indigo():
    folder = os.path.join(HERE, "indigo")
    for name in INDIGO_FILES:
        write_bytes(os.path.join(folder, name), ("%s\n" % name).encode() * 40)
    for name, (files, pack, unpack) in INDIGO_SCENES.items():
        write_bytes(os.path.join(folder, name + ".igs"), scene_xml(files, pack, unpack))
    write_bytes(os.path.join(folder, "sc\u00e8ne.igs"), scene_xml(["leaves.png"]))
    write_bytes(os.path.join(folder, "sub", "deep.igs"), scene_xml([]))
    for name, (files, unpack) in INDIGO_PACKED.items():
        path = os.path.join(folder, name + ".pigs")
        with zipfile.ZipFile(path, "w") as packed:
            info = zipfile.ZipInfo(name + ".igs", date_time=(2024, 1, 1, 0, 0, 0))
            packed.writestr(info, scene_xml(files, None, unpack))
            for file in files:
                with open(os.path.join(folder, file), "rb") as f:
                    packed.writestr(zipfile.ZipInfo(file, date_time=(2024, 1, 1, 0, 0, 0)), f.read())
    queues = {
        "anim": ["a.igs", "b.pigs", "c.igs"],
        # Paths that no longer exist; the scenes lie beside the queue.
        "moved": ["/Users/old/Indigo/anim/a.igs", "/Users/old/Indigo/anim/c.igs"],
        "seven": ["/nowhere/s%d.igs" % i for i in range(1, 8)],
        # Entries without a usable scene_path.
        "unusable": [None, ""],
        "nonascii": ["sc\u00e8ne.igs", "/Volumes/Projekte/Sz\u00e8ne/sc\u00e8ne.igs"],
        "relative": ["sub/deep.igs", "./a.igs"],
        # The same scene twice is two frames; a name that climbs out of the folder.
        "hostile": ["a.igs", "a.igs", "../indigo/c.igs"],
        "single": ["forest.igs"],
    }
    for name, paths in queues.items():
        write_bytes(os.path.join(folder, name + ".igq"), queue_xml(paths))
    write_bytes(os.path.join(folder, "otherroot.igq"), queue_xml(["a.igs"], "scene_list"))
    whole = queue_xml(["a.igs", "c.igs"])
    write_bytes(os.path.join(folder, "truncated.igq"), whole[: len(whole) // 2])
    write_bytes(os.path.join(folder, "notxml.igq"), b"a.igs\nc.igs\n")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    for name, lines in MAXWELL.items():
        header = "# Stand-in scene for the test probe, written by make_samples.py.\n"
        write(os.path.join(HERE, "maxwell", name + ".mxs"), header + "\n".join(lines) + "\n")
    write_indigo()


if __name__ == "__main__":
    main()
