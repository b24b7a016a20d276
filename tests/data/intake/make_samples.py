#!/usr/bin/env python3
"""Writes the sample scenes of the import tests into this folder.

maxwell/*.mxs: scenes in the text form of the stand-in scene probe
(tests/support/mxsprobe/main.cpp), one directive a line; "$SCENEDIR" stands for the
folder the test puts the scene in.

Nothing here comes from a renderer: the samples only have to drive our stand-ins.
Run it again after changing a sample; the files are kept in the repository.
"""
import os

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


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    for name, lines in MAXWELL.items():
        header = "# Stand-in scene for the test probe, written by make_samples.py.\n"
        write(os.path.join(HERE, "maxwell", name + ".mxs"), header + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
