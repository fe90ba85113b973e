#!/usr/bin/env python3
"""Tells a newcomer what the launcher does, as it does it.

Reads launcher-sim's standard error: the launcher's log lines (date, level, file:line and
message, tab-separated) and, at the end, launcher-sim's summary. Writes the log lines
unchanged to the file named as the first argument, prints a sentence for each step the
log shows, and passes every other line through.
"""
import sys

MESSAGES = {
    0: "load error", 3: "out of memory", 4: "please close some applications!",
    5: "system error!", 6: "network error!", 7: "load error and retry", 8: "insert sim",
    9: "insufficient memory", 10: "downloading...", 11: "fails to load!", 12: "Insert T-Card",
}


# The platform gives free space as a signed 32-bit figure, so a larger card reads as this.
FREE_SPACE_CAP = 2**31 - 1


def free_space(free):
    """The free space as a person reads it: the capped figure is no measurement."""
    return "more than 2 GiB" if free >= FREE_SPACE_CAP else f"{free} bytes"


class Narrator:
    def __init__(self):
        self.downloading = False
        self.reported_percent = -1
        self.hidden = False
        self.asked = None  # what the module asked for last
        self.screen = None

    def say(self, text):
        print("demo: " + text, flush=True)

    def on_message(self, message):
        if message == "VM_MSG_CREATE":
            self.say("The phone starts the launcher. It reads its built-in configuration and "
                     "writes its branding files (colours, logo) where the store module finds them.")
        elif message.startswith("fails to open file ") and message.endswith("vesksm.vsm"):
            if not self.downloading:
                self.say("It looks for the store module on the memory card: there is none yet.")
        elif message.startswith("sys_driver_size="):
            self.say(f"The card has {free_space(int(message.split('=', 1)[1]))} free: enough to "
                     "download the module.")
        elif message.startswith("http_download : "):
            path, resume = message[len("http_download : "):].rsplit(", ", 1)
            how = ("resuming whatever an earlier run left there" if resume == "1"
                   else "from the first byte")
            self.say(f"It downloads the store module over HTTP into {path}, {how}, and shows "
                     "the progress on the screen.")
            self.downloading = True
            self.reported_percent = -1
        elif message.startswith("download(") and self.downloading:
            self.on_progress(message)
        elif message.startswith("downloaded vsm is invalid"):
            self.say("The downloaded file does not carry the store's signature: it is deleted "
                     "and fetched again.")
        elif message.startswith("vm_file_rename:0") and self.downloading:
            self.downloading = False
            self.say("The download is complete and its signature checks out: it becomes the "
                     "store module, E:\\mre\\vesksm.vsm.")
        elif message.startswith("load_sm : AS is successfully loaded"):
            if self.asked not in ("restart", "reload", "loaded"):
                self.say("The launcher checks the module's signature and loads it.")
            self.asked = "loaded"
        elif message.startswith("load_sm : fails to load AS"):
            self.say("The platform refuses to load the module (" + message.rsplit(" ", 1)[1] + ").")
        elif message.startswith("start_sm : func="):
            self.say("The store module is started.")
        elif message.startswith("on_process_command : cmd = "):
            self.on_command(message[len("on_process_command : cmd = "):])
        elif message.startswith("start path["):
            self.say(f"The launcher starts the application {message[11:-1]}; it takes the screen.")
        elif message == "VM_MSG_HIDE":
            self.hidden = True
            self.say("The launcher is in the background now.")
        elif message == "VM_MSG_PAINT" and self.hidden:
            self.hidden = False
            self.say("The application gives the screen back: the launcher checks the store "
                     "module again and starts it.")
        elif message.startswith("str[") and message.endswith("] is NULL"):
            self.on_screen(int(message[4:-9]))
        elif message == "VM_MSG_QUIT":
            self.say("The launcher ends.")

    def on_progress(self, message):
        # "download(STATUS) DONE/TOTAL"
        try:
            done, total = (int(n) for n in message.split(" ", 1)[1].split("/"))
        except ValueError:
            return
        if total <= 0:
            return
        percent = done * 100 // total
        if percent // 25 > self.reported_percent // 25 or (percent == 100 and
                                                          self.reported_percent != 100):
            self.reported_percent = percent
            self.say(f"  ... {percent}% ({done} of {total} bytes)")

    def on_command(self, text):
        if text == "sm:started":
            self.say("The store module reports that it runs.")
        elif text.startswith("run:"):
            self.asked = "run"
            self.say(f"The store module asks the launcher to run the application {text[4:]}. "
                     "The launcher first asks the module to exit.")
        elif text == "sm:exited":
            after = {"run": "the launcher unloads it",
                     "restart": "the launcher unloads it and loads the common module "
                                "E:\\mre\\common\\vesksm.vsm, after checking its signature",
                     "reload": "the launcher unloads it and loads it again from its own file, "
                               "after checking its signature",
                     "exit": "the launcher unloads it and ends"}.get(self.asked, "")
            self.say("The store module has exited" + (": " + after if after else "") + ".")
        elif text == "sm:restart":
            self.asked = "restart"
            self.say("The store module has put a copy of itself at E:\\mre\\common\\vesksm.vsm "
                     "and asks to be restarted from there.")
        elif text == "sm:reload":
            self.asked = "reload"
            self.say("The store module asks to be reloaded from its own file.")
        elif text == "exit":
            self.asked = "exit"
            self.say("The store module asks the launcher to exit.")
        else:
            self.say(f"The store module says \"{text}\"; the launcher ignores it.")

    def on_screen(self, message_id):
        text = MESSAGES.get(message_id)
        if text is not None and text != self.screen:
            self.screen = text
            self.say(f"The screen says \"{text}\".")


def main():
    narrator = Narrator()
    with open(sys.argv[1], "wb") as log:
        for raw in sys.stdin.buffer:
            line = raw.decode("utf-8", "replace")
            fields = line.rstrip("\r\n").split("\t")
            if len(fields) >= 4 and ":" in fields[2]:
                log.write(raw)  # byte for byte
                log.flush()
                narrator.on_message("\t".join(fields[3:]))
            else:
                sys.stdout.write(line)
                sys.stdout.flush()


if __name__ == "__main__":
    main()
