"""zorvan-sim as a process for the Python checks: started, its report lines
read as they come and each within a time limit, ended by its own id.

A check imports it with tests/support on its path.
"""
import select
import subprocess
import time

from tied_child import tied


class SimulatorProcess:
    """The simulator started with args (the program first), ready once it
    says so; its report lines, every one read so far, in lines."""

    def __init__(self, args: list[str], **popen):
        # Unbuffered, so that select() sees every line still to be read.
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, bufsize=0,
                                        **{**tied(), **popen})
        self.lines: list[str] = []
        self._taken = 0
        if self.wait("ready", 10) is None:
            self.stop()
            raise RuntimeError(f"the simulator did not start: {self.lines}")

    def __enter__(self) -> "SimulatorProcess":
        return self

    def __exit__(self, *_) -> None:
        self.stop()

    def wait(self, prefix: str, seconds: float) -> str | None:
        """The next line after those already taken that starts with prefix,
        read within seconds; None when none came by then."""
        deadline = time.monotonic() + seconds
        while True:
            for index in range(self._taken, len(self.lines)):
                if self.lines[index].startswith(prefix):
                    self._taken = index + 1
                    return self.lines[index]
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            line = self.process.stdout.readline().decode()
            if not line:
                return None
            self.lines.append(line.strip())

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
