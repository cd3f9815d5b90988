"""A project is created from a video through "Create Project...", saved through "Save
Project..." into a file of the described form, and opened again after a restart through "Open
Project..."; the video is then exported with mjpeg through "Export Video..." and ffprobe reads
every frame at the video's rate from the file."""

import json
import os
import struct
import subprocess

from kvtest import check, find_all, wait_for


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames,r_frame_rate,codec_name",
                          "-of", "json", path], stdout=subprocess.PIPE, text=True, check=True)
    return json.loads(out.stdout)["streams"][0]


def run(t):
    video = os.path.join(t.folder, "demo.avi")
    project = os.path.join(t.folder, "hand.vp")
    exported = os.path.join(t.folder, "exported.avi")
    subprocess.run([os.path.join(t.build, "bin", "kelvora-demovideo"), "--width", "320",
                    "--height", "240", "--seconds", "4", video], check=True,
                   stdout=subprocess.DEVNULL)
    companions = ("GUICoreRC.rcc", "VideoPCRC.rcc", "default.up")

    t.start(program="kelvora-videohost", companions=companions)
    t.find("Kelvora Video Host", "frame")
    t.wait_trace("videohost: plugins created")
    t.focus_window("Kelvora Video Host")
    t.key("ctrl+n")
    t.focus_window("Create Project")
    t.type(video)
    t.key("Return")
    t.wait_trace("videohost: project opened with 100 frames at 25 fps")

    t.focus_window("Kelvora Video Host")
    t.key("ctrl+s")
    t.focus_window("Save Video Project File")
    t.type(project)
    t.key("Return")
    wait_for(lambda: os.path.exists(project), "the project file")
    with open(project, "rb") as f:
        data = f.read()
    source = video.encode()
    expected = struct.pack("<II", 1, len(source)) + source + struct.pack("<I", 0)
    check(data == expected, "the project file is not version, source and terminator: %r" % data)
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")

    # The restarted program writes its trace log afresh.
    t.start(program="kelvora-videohost", companions=companions)
    t.find("Kelvora Video Host", "frame")
    t.wait_trace("videohost: plugins created")
    check(t.count_trace("project opened") == 0, "the trace log still holds the first run")
    t.focus_window("Kelvora Video Host")
    t.key("ctrl+o")
    t.focus_window("Open Video Project File")
    t.type(project)
    t.key("Return")
    t.wait_trace("videohost: project opened with 100 frames at 25 fps")

    t.focus_window("Kelvora Video Host")
    t.key("ctrl+x")
    t.focus_window("Export Video File")
    t.type(exported)
    # The codec list opened with the mouse picks the entry whose name is typed.
    # Qt names a closed list after its current entry: the codec list is the dialog's second.
    dialog = t.find("Export Video File", "dialog")

    def codec_box():
        boxes = find_all(dialog, role="combo box")
        return boxes[1] if len(boxes) > 1 else None
    t.click(wait_for(codec_box, "the codec list"))
    t.type("mjpeg")
    t.key("Return")
    wait_for(lambda: codec_box().name == "mjpeg", "mjpeg chosen")
    t.screenshot("export-dialog")
    t.focus_window("Export Video File")
    t.key("Return")
    t.wait_trace("Selected codec mjpeg")
    wait_for(lambda: os.path.exists(exported), "the exported file", timeout=60)
    stream = ffprobe(exported)
    check(stream["codec_name"] == "mjpeg", "codec %s" % stream["codec_name"])
    check(int(stream["nb_read_frames"]) == 100, "%s frames" % stream["nb_read_frames"])
    check(stream["r_frame_rate"] == "25/1", "rate %s" % stream["r_frame_rate"])
    check(not [f for f in os.listdir(t.folder) if f.startswith(".exported.avi")],
          "the temporary file was left behind")
    t.focus_window("Kelvora Video Host")
    t.key("shift+Escape")
    check(t.wait_exit() == 0, "exit code is not 0")
