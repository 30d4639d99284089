// Command vessik-meter is a stand-in for the add-on's status-line command,
// used only as a benchmark payload for the installer. It fetches the same
// usage document as the widget and prints one status line, for example
// "pro 42% (4.2/10.0) resets in 3h12m". It is built for Windows only and
// never has to be run; it keeps encoding/json, net/http, fmt and time.
package main

import (
	"context"
	"encoding/json"
	"errors"
	"flag"
	"fmt"
	"io"
	"net/http"
	"os"
	"path/filepath"
	"time"
)

// Usage is the JSON document served by the usage endpoint.
type Usage struct {
	Plan      string    `json:"plan"`
	Used      float64   `json:"used"`
	Limit     float64   `json:"limit"`
	ResetsAt  time.Time `json:"resets_at"`
	Updated   time.Time `json:"updated"`
	Dashboard string    `json:"dashboard"`
}

// Fraction is the used share of the limit, clamped to [0, 1].
func (u Usage) Fraction() float64 {
	if u.Limit <= 0 {
		return 0
	}
	f := u.Used / u.Limit
	if f < 0 {
		return 0
	}
	if f > 1 {
		return 1
	}
	return f
}

type config struct {
	Endpoint string `json:"endpoint"`
	Token    string `json:"token"`
}

func loadConfig(path string) (config, error) {
	c := config{Endpoint: "https://127.0.0.1:8443/v1/usage"}
	b, err := os.ReadFile(path)
	if errors.Is(err, os.ErrNotExist) {
		return c, nil
	}
	if err != nil {
		return c, err
	}
	if err := json.Unmarshal(b, &c); err != nil {
		return c, fmt.Errorf("%s: %w", path, err)
	}
	return c, nil
}

func fetch(ctx context.Context, c config) (Usage, error) {
	var u Usage
	req, err := http.NewRequestWithContext(ctx, http.MethodGet, c.Endpoint, nil)
	if err != nil {
		return u, err
	}
	req.Header.Set("Accept", "application/json")
	req.Header.Set("User-Agent", "vessik-meter/1.0")
	if c.Token != "" {
		req.Header.Set("Authorization", "Bearer "+c.Token)
	}
	resp, err := http.DefaultClient.Do(req)
	if err != nil {
		return u, err
	}
	defer resp.Body.Close()
	if resp.StatusCode != http.StatusOK {
		io.Copy(io.Discard, io.LimitReader(resp.Body, 4096))
		return u, fmt.Errorf("usage endpoint: %s", resp.Status)
	}
	if err := json.NewDecoder(io.LimitReader(resp.Body, 1<<20)).Decode(&u); err != nil {
		return u, fmt.Errorf("usage endpoint: %w", err)
	}
	return u, nil
}

func statusLine(u Usage, now time.Time) string {
	s := fmt.Sprintf("%s %.0f%% (%.1f/%.1f)", u.Plan, 100*u.Fraction(), u.Used, u.Limit)
	if !u.ResetsAt.IsZero() {
		left := u.ResetsAt.Sub(now).Round(time.Minute)
		if left < 0 {
			left = 0
		}
		s += " resets in " + left.String()
	}
	return s
}

func main() {
	dir, err := os.UserConfigDir()
	if err != nil {
		dir = "."
	}
	cfgPath := flag.String("config", filepath.Join(dir, "vessik-meter", "config.json"), "configuration file")
	asJSON := flag.Bool("json", false, "print the usage document as JSON")
	timeout := flag.Duration("timeout", 10*time.Second, "request timeout")
	flag.Parse()

	c, err := loadConfig(*cfgPath)
	if err != nil {
		fmt.Fprintln(os.Stderr, "vessik-meter:", err)
		os.Exit(2)
	}
	ctx, cancel := context.WithTimeout(context.Background(), *timeout)
	defer cancel()
	u, err := fetch(ctx, c)
	if err != nil {
		fmt.Println("vessik: offline")
		fmt.Fprintln(os.Stderr, "vessik-meter:", err)
		os.Exit(1)
	}
	if *asJSON {
		enc := json.NewEncoder(os.Stdout)
		enc.SetIndent("", "  ")
		enc.Encode(u)
		return
	}
	fmt.Println(statusLine(u, time.Now()))
}
