"""The Vessa client as a program: what a caller gets wrong is answered with
what to do instead, never with a traceback."""

import socket

import pytest

from qxt_board import vessa


@pytest.fixture
def closed_port():
    """A port of this host that nothing listens on while the test runs."""
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        yield holder.getsockname()[1]


@pytest.mark.parametrize("params, status, answer", [
    ("{bad", 2, "is no JSON"),
    ("[1]", 2, "is no JSON object"),
    ("{}", 1, "no Vessa server answered on 127.0.0.1 port"),
])
def test_a_careless_call_says_what_to_do(closed_port, capsys, params, status, answer):
    try:
        returned = vessa.main(["--port", str(closed_port), "simulationTime_get", "1", params])
    except SystemExit as ended:
        returned = ended.code
    err = capsys.readouterr().err
    assert returned == status
    assert answer in err
    assert "Traceback" not in err
