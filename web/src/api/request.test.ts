import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError, isUnauthorized, request, uploadFile } from "./request";

function replyWith(status: number, body?: string) {
  const response = new Response(body ?? null, { status });
  const json = vi.spyOn(response, "json");
  const fetch = vi.fn().mockResolvedValue(response);
  vi.stubGlobal("fetch", fetch);
  return { fetch, json };
}

afterEach(() => vi.unstubAllGlobals());

describe("request", () => {
  it("sends JSON bodies to /api with their content type and returns the parsed reply", async () => {
    const { fetch } = replyWith(201, '{"id":3}');
    await expect(request("POST", "/tasks", { title: "x" })).resolves.toEqual({ id: 3 });
    expect(fetch).toHaveBeenCalledWith("/api/tasks", {
      method: "POST",
      signal: undefined,
      headers: { "Content-Type": "application/json" },
      body: '{"title":"x"}',
    });
  });

  it("sends no body or content type without one, and returns nothing for 204", async () => {
    const { fetch } = replyWith(204);
    await expect(request("DELETE", "/tasks/1")).resolves.toBeUndefined();
    expect(fetch.mock.calls[0][1]).toEqual({ method: "DELETE", signal: undefined });
  });

  it("marks 401 without reading the body", async () => {
    const { json } = replyWith(401, '{"error":"invalid credentials"}');
    const error = (await request("GET", "/auth/me").catch((e: unknown) => e)) as ApiError;
    expect(error).toBeInstanceOf(ApiError);
    expect(error.message).toBe("unauthorized");
    expect(isUnauthorized(error)).toBe(true);
    expect(json).not.toHaveBeenCalled();
  });

  it.each([
    [404, '{"error":"task not found"}', "task not found"],
    [500, "{}", "HTTP 500"],
    [429, '{"error":42}', "HTTP 429"],
  ])("fails a %d with the envelope's message or the status", async (status, body, message) => {
    replyWith(status, body);
    const error = (await request("GET", "/x").catch((e: unknown) => e)) as ApiError;
    expect(error.message).toBe(message);
    expect(isUnauthorized(error)).toBe(false);
  });

  it("fails with the parser's message when a reply is not JSON", async () => {
    replyWith(200, "<html>");
    await expect(request("GET", "/x")).rejects.toThrow(SyntaxError);
  });
});

describe("uploadFile", () => {
  const file = new File(["%PDF-1.4"], "r.pdf", { type: "application/pdf" });

  it("posts the file in the field 'file' and returns the reply", async () => {
    const { fetch } = replyWith(200, '{"receipt_file":"a.pdf"}');
    await expect(uploadFile("/completions/1/2025-03/receipt", file, () => "x")).resolves.toEqual({
      receipt_file: "a.pdf",
    });
    const init = fetch.mock.calls[0][1];
    expect(init.method).toBe("POST");
    expect((init.body as FormData).get("file")).toBeInstanceOf(File);
  });

  it("fails with the reply's error, also for 401, else with the fallback", async () => {
    replyWith(401, '{"error":"unauthorized"}');
    const refused = (await uploadFile("/r", file, () => "x").catch((e: unknown) => e)) as ApiError;
    expect([refused.message, isUnauthorized(refused)]).toEqual(["unauthorized", false]);
    replyWith(502, "bad gateway");
    await expect(uploadFile("/r", file, (s) => `HTTP ${s}`)).rejects.toThrow("HTTP 502");
  });
});
