"""The SDK peer of the round-trip benchmark: one command that answers with its arguments."""
from plivor_sdk import Plugin

app = Plugin()


@app.command("echo", description="Answers with its arguments.")
def echo(arguments):
    return arguments


if __name__ == "__main__":
    app.run()
